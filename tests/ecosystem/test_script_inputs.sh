#!/usr/bin/env bash
# Bad command lines of cafit-batch and cafit-plot: a usage line or a clear error, status 2,
# nothing on standard output. Arguments: source dir, build dir, cafit program.
set -uo pipefail
src=$1 build=$2
source "$src/tests/ecosystem/checks.sh"

ref=$src/examples/2k39_model1.pdb
model=$src/examples/2k39_model2.pdb
: >"$scratch/a-file"
printf 'HEADER    NOTHING TO PLOT\nTER\n' >"$scratch/no-residues.disp"
printf 'ATOM      1  CA  MET     1       0.000   0.000   0.000#   0.000\nTER\n' \
  >"$scratch/one.disp"
printf '# nothing but a comment\n\n' >"$scratch/empty-list"
printf 'ATOM     -2  CA  GLY    -2   -1500.000   0.000   0.000#********\nTER\n' \
  >"$scratch/wide.disp"
printf 'ATOM      1  CA  MET A   1      1.2.3    0.000   0.000\n' >"$scratch/bad-ref.pdb"
printf '%s\na\tb.pdb\n' "$model" >"$scratch/tab-list"

# Each case: expected status | text expected on standard error | program | arguments...
# (arguments are split at "|")
cases=(
  "2|usage: cafit-batch|cafit-batch"
  "2|no model given|cafit-batch|$ref"
  "2|cannot read reference '$scratch/missing.pdb'|cafit-batch|$scratch/missing.pdb|$model"
  "2|cannot read reference '$scratch'|cafit-batch|$scratch|$model"
  "2|cannot write to output directory '$scratch/a-file/disp'|cafit-batch|-o|$scratch/a-file/disp|$ref|$model"
  "2|cannot read model list '$scratch/no-list'|cafit-batch|-l|$scratch/no-list|$ref"
  "2|no model given in '$scratch/empty-list'|cafit-batch|-l|$scratch/empty-list|$ref"
  "2|unknown option -x|cafit-batch|-x|$ref|$model"
  "2|option -o needs a value|cafit-batch|-o"
  "2|-j wants a number of jobs, not 'many'|cafit-batch|-j|many|$ref|$model"
  "2|a model name holds a tab|cafit-batch|$ref|a	b.pdb"
  "2|-j wants a number of jobs, not '0'|cafit-batch|-j|0|$ref|$model"
  "2|-j wants a number of jobs, not '2x'|cafit-batch|-j2x|$ref|$model"
  "2|-j wants a number of jobs, not '5000'|cafit-batch|-j|5000|$ref|$model"
  "2|--shard wants K/N with 1 <= K <= N, not '0/4'|cafit-batch|--shard|0/4|$ref|$model"
  "2|--shard wants K/N with 1 <= K <= N, not '5/4'|cafit-batch|--shard=5/4|$ref|$model"
  "2|--shard wants K/N with 1 <= K <= N, not '2'|cafit-batch|--shard|2|$ref|$model"
  "2|option --shard needs a value|cafit-batch|--shard"
  "2|-S is no longer supported: run one shard on each host with --shard K/N|cafit-batch|-S|2/:|$ref|$model"
  "2|cannot read reference '$scratch/bad-ref.pdb': bad field in '$scratch/bad-ref.pdb', line 1: Bad value during floating point read|cafit-batch|$scratch/bad-ref.pdb|$model"
  "2|cannot write to output directory '$scratch/a-file': Not a directory|cafit-batch|-o|$scratch/a-file|$ref|$model"
  "2|a model name holds a tab: 'a	b.pdb' (line 2 of '$scratch/tab-list')|cafit-batch|-l|$scratch/tab-list|$ref"
  "2|--merge wants the tables of the shards|cafit-batch|--merge"
  "2|--merge takes no other option|cafit-batch|--merge|-o|$scratch/d|$scratch/a-file"
  "2|'$scratch/a-file' is not the table of a shard|cafit-batch|--merge|$scratch/a-file"
  "2|cannot read shard table '$scratch/no-table'|cafit-batch|--merge|$scratch/no-table"
  "2|usage: cafit-plot|cafit-plot"
  "2|cannot read '$scratch/missing.disp'|cafit-plot|$scratch/missing.disp"
  "2|no residue lines in '$scratch/no-residues.disp'|cafit-plot|$scratch/no-residues.disp"
  "2|cannot write '$scratch/a-file/plot.png'|cafit-plot|$scratch/one.disp|-o|$scratch/a-file/plot.png"
  "2|no length in '$scratch/wide.disp' fits its field|cafit-plot|$scratch/wide.disp"
  "2|one displacement file is wanted|cafit-plot|$scratch/one.disp|$scratch/one.disp"
  "2|option -o needs a file name|cafit-plot|$scratch/one.disp|-o"
  "2|unknown option -x|cafit-plot|-x|$scratch/one.disp"
)
for case in "${cases[@]}"; do
  IFS='|' read -r -a f <<<"$case"
  want_rc=${f[0]} want_err=${f[1]} program=$build/${f[2]}
  args=("${f[@]:3}")
  run_capture "$program" "${args[@]}"
  what="${f[2]} ${args[*]}"
  expect_eq "$what: status" "$want_rc" "$rc"
  expect_contains "$what: message" "$want_err" "$err"
  expect_eq "$what: standard output" "" "$out"
  expect_eq "$what: one line of error" 1 "$(grep -c "${f[2]}: " <<<"$err")"
done

# -h is a request, not a mistake: the full usage text on standard output, status 0.
for program in cafit-batch cafit-plot; do
  run_capture "$build/$program" -h
  expect_eq "$program -h: status" 0 "$rc"
  expect_contains "$program -h: usage" "usage: $program" "$out"
  expect_contains "$program -h: man page" "cafit(1)" "$out"
done
# No image was left behind by a failed plot.
expect_eq "no stray image" "" "$(ls "$scratch"/*.png 2>/dev/null)"

finish
