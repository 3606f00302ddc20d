#!/usr/bin/env bash
# cafit-batch --complex: DockQ's example complexes and broken ones against one reference, a row
# each, every cell what `cafit --complex` prints for the same pair; every model of a file of
# models; the moved models; shards merged; what --complex does not take.
# Arguments: source dir, build dir, cafit program.
set -uo pipefail
src=$1 build=$2 cafit=$3
source "$src/tests/ecosystem/checks.sh"

batch=$build/cafit-batch
data=$src/../shared/data/dockq/examples
[ -d "$data" ] || data=/work/shared/data/dockq/examples
[ -d "$data" ] || skip_test "DockQ's examples are missing"
run=$scratch/run
mkdir -p "$run"
zcat "$data/native.pdb.gz" >"$run/native.pdb"
zcat "$data/model.pdb.gz" >"$run/model.pdb"
cp "$src/examples/1ubi.pdb" "$run/ubiquitin.pdb"
: >"$run/empty.pdb"
# The native with chain B's residues renumbered by 1000: by sequence it maps as before.
awk 'substr($0,1,4) == "ATOM" && substr($0,22,1) == "B" {
       $0 = substr($0,1,22) sprintf("%4d", substr($0,23,4) + 1000) substr($0,27) } { print }' \
  "$run/native.pdb" >"$run/renumbered.pdb"
# The reference with its chain A twice: refused before any row.
awk 'substr($0,1,4) == "ATOM" && substr($0,22,1) == "A" { print; a = a substr($0,1,21) "C" substr($0,23) "\n"; next }
     /^END/ { next } { print } END { printf "%s", a; print "END" }' "$run/native.pdb" >"$run/twice.pdb"
# The model with chain B named A too: two chains of one name.
awk 'substr($0,1,4) == "ATOM" && substr($0,22,1) == "B" { $0 = substr($0,1,21) "A" substr($0,23) } { print }' \
  "$run/model.pdb" >"$run/samename.pdb"
# A file of two models: the native, then the model.
{
  echo "MODEL        1"; grep -E '^(ATOM|HETATM|TER)' "$run/native.pdb"; echo "ENDMDL"
  echo "MODEL        2"; grep -E '^(ATOM|HETATM|TER)' "$run/model.pdb"; echo "ENDMDL"; echo "END"
} >"$run/both.pdb"

header=$'model\tmodel_chains\treference_chains\tmapped\tmapping\tinterfaces\tdockq\tclass\tqs_score\tqs_best\toligo_lddt\tweighted_lddt\ttm_score\trmsd\tpairs\tstatus\tmessage'

# The cells cafit --complex prints for MODEL against the reference, in the table's order.
block_cells() { # MODEL [OPTIONS...]
  "$cafit" --complex "$1" "$run/native.pdb" "${@:2}" | awk '
    $1 == "Chain" && $2 == "mapping=" { mapping = $3 }
    $1 == "Model" && $2 == "chains=" { model = $3; mapped = $5 }
    $1 == "Reference" && $2 == "chains=" { reference = $3 }
    $1 == "Assembly" { tm = $3; rmsd = $9; pairs = $11 }
    $1 == "DockQ=" { dockq = $2; class = $4; faces = $6 }
    $1 == "QS-score=" { qs = $2; best = $4 }
    $1 == "Oligomeric" { oligo = $3; weighted = $5 }
    END { printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", model, reference,
          mapped, mapping, faces, dockq, class, qs, best, oligo, weighted, tm, rmsd, pairs }' |
    sed -E 's/(^|\t)-(\t|$)/\1\2/g; s/(^|\t)-(\t|$)/\1\2/g'  # the block's "-" is an empty cell
}

# --- a row a model, in order, each the program's numbers -----------------------------------
cd "$run" || exit 1
rc=0
"$batch" --complex --allowed-mismatches 1 native.pdb model.pdb native.pdb renumbered.pdb \
  ubiquitin.pdb missing.pdb empty.pdb >"$scratch/table" 2>"$scratch/err" || rc=$?
expect_eq "exit status with failed rows" 1 "$rc"
expect_eq "nothing on standard error" "" "$(<"$scratch/err")"
expect_eq "header" "$header" "$(sed -n 1p "$scratch/table")"
expect_eq "a row a model" 7 "$(wc -l <"$scratch/table")"
for k in 1 2 3; do
  name=$(sed -n "$((k + 1))p" "$scratch/table" | cut -f1)
  expect_eq "row $k: cafit --complex's numbers ($name)" "$(block_cells "$name" --allowed-mismatches 1)" \
    "$(sed -n "$((k + 1))p" "$scratch/table" | cut -f2-15)"
  expect_eq "row $k: status" $'ok\t' "$(sed -n "$((k + 1))p" "$scratch/table" | cut -f16-17)"
done
expect_eq "the native against itself" $'2\t2\t2\tAB:AB\t1\t1.000\thigh\t1.0000\t1.0000\t1.0000\t1.0000\t1.0000\t0.000\t602' \
  "$(sed -n 3p "$scratch/table" | cut -f2-15)"
expect_eq "no chain maps" $'ubiquitin.pdb\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tno-chain-mapped\tNo chain of the model maps onto a chain of the reference' \
  "$(sed -n 5p "$scratch/table")"
expect_contains "a file that is not there" $'\terror\tcannot open \'missing.pdb\': No such file or directory' \
  "$(sed -n 6p "$scratch/table")"
expect_eq "a file without atoms" $'empty.pdb\t\t\t\t\t\t\t\t\t\t\t\t\t\t\terror\tthe model has no chain of protein or nucleic acid' \
  "$(sed -n 7p "$scratch/table")"
# Without the mismatch allowed, chain A maps to nothing: the row says so.
"$batch" --complex native.pdb model.pdb >"$scratch/strict" 2>/dev/null
expect_eq "strict: chain A unmapped" "$(block_cells model.pdb)" "$(sed -n 2p "$scratch/strict" | cut -f2-15)"
expect_eq "strict: one chain mapped, no interface" $'1\tB:B\t0\t\t' "$(sed -n 2p "$scratch/strict" | cut -f4-8)"

# Two chains of one name: that model's row says why, the others are compared.
rc=0
"$batch" --complex --allowed-mismatches 1 native.pdb samename.pdb model.pdb >"$scratch/same" 2>/dev/null || rc=$?
expect_eq "two chains of one name: status" 1 "$rc"
expect_eq "two chains of one name: the row" \
  $'samename.pdb\t\t\t\t\t\t\t\t\t\t\t\t\t\t\terror\tthe model has two chains named \'A\' of protein or nucleic acid: a chain of a complex needs a name of its own' \
  "$(sed -n 2p "$scratch/same")"
expect_eq "two chains of one name: the next row" $'ok\t' "$(sed -n 3p "$scratch/same" | cut -f16-17)"

# --- the same table on one thread and on four; a shard's rows merged back ---------------------
"$batch" --complex --allowed-mismatches 1 -j 1 native.pdb model.pdb native.pdb renumbered.pdb \
  ubiquitin.pdb missing.pdb empty.pdb >"$scratch/one" 2>/dev/null
"$batch" --complex --allowed-mismatches 1 -j 4 native.pdb model.pdb native.pdb renumbered.pdb \
  ubiquitin.pdb missing.pdb empty.pdb >"$scratch/four" 2>/dev/null
expect_eq "one thread and four: the same table" "$(<"$scratch/one")" "$(<"$scratch/four")"
for k in 1 2; do
  "$batch" --complex --allowed-mismatches 1 --shard "$k/2" native.pdb model.pdb native.pdb \
    renumbered.pdb ubiquitin.pdb missing.pdb empty.pdb >"$scratch/shard_$k" 2>/dev/null
done
rc=0
"$batch" --merge "$scratch/shard_2" "$scratch/shard_1" >"$scratch/merged" 2>"$scratch/err" || rc=$?
expect_eq "shards merged: the table of one run" "$(<"$scratch/table")" "$(<"$scratch/merged")"
expect_eq "shards merged: status" 1 "$rc"

# --- every model of a file of models -------------------------------------------------------
rc=0
"$batch" --complex --models --allowed-mismatches 1 native.pdb both.pdb both.pdb >"$scratch/models" \
  2>"$scratch/err" || rc=$?
expect_eq "--models: status" 0 "$rc"
expect_eq "--models: header" $'model\tmodel_number\tmodel_chains' "$(sed -n 1p "$scratch/models" | cut -f1-3)"
expect_eq "--models: a row a model" 5 "$(wc -l <"$scratch/models")"
for k in 1 2; do
  expect_eq "--models: model $k is the program's --model1 $k" \
    "$(block_cells both.pdb --allowed-mismatches 1 --model1 "$k")" \
    "$(awk -F'\t' -v k="$k" 'NR > 1 && $2 == k { print; exit }' "$scratch/models" | cut -f3-16)"
done
expect_eq "--models: the models in order, both files" $'1\n2\n1\n2' "$(sed 1d "$scratch/models" | cut -f2)"
expect_eq "--reference-model 2: the model is the reference" $'1.000\thigh' \
  "$("$batch" --complex --allowed-mismatches 1 --reference-model 2 both.pdb model.pdb | sed -n 2p | cut -f7-8)"

# --- the moved models: the program's file, byte for byte -------------------------------------
rc=0
"$batch" --complex --allowed-mismatches 1 --superposed moved native.pdb model.pdb ubiquitin.pdb \
  >/dev/null 2>&1 || rc=$?
expect_eq "--superposed: status (one row unmapped)" 1 "$rc"
"$cafit" --complex model.pdb native.pdb --allowed-mismatches 1 --superposed "$scratch/moved.pdb" >/dev/null
expect_eq "--superposed: the program's moved model" "$(md5sum <"$scratch/moved.pdb")" "$(md5sum <moved/model.pdb)"
expect_eq "--superposed: nothing for a model that maps nothing" no "$([ -e moved/ubiquitin.pdb ] && echo yes || echo no)"
"$batch" --complex --allowed-mismatches 1 --superposed moved_tm --superposed-by tm native.pdb model.pdb >/dev/null
"$cafit" --complex model.pdb native.pdb --allowed-mismatches 1 --superposed "$scratch/moved_tm.pdb" \
  --superposed-by tm >/dev/null
expect_eq "--superposed-by tm: the program's" "$(md5sum <"$scratch/moved_tm.pdb")" "$(md5sum <moved_tm/model.pdb)"

# --- the options of complexes reach the comparison ----------------------------------------
for options in "--mapping B:B" "--chains B --reference-chains B" "--pair number --allowed-mismatches 1" \
  "--pair structure" "--mapping-by rmsd --allowed-mismatches 1" "--capri-peptide --allowed-mismatches 1"; do
  program_options=${options/--chains/--chains1}
  program_options=${program_options/--reference-chains/--chains2}
  # shellcheck disable=SC2086
  expect_eq "options $options: the program's numbers" "$(block_cells model.pdb $program_options)" \
    "$("$batch" --complex $options native.pdb model.pdb | sed -n 2p | cut -f2-15)"
done

# --- what cannot start: status 2, the reason, no table ----------------------------------------
refused() { # WHAT EXPECTED-MESSAGE ARGS...
  local what=$1 message=$2
  shift 2
  rc=0
  "$batch" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
  expect_eq "$what: status" 2 "$rc"
  expect_eq "$what: no table" "" "$(<"$scratch/out")"
  expect_contains "$what: message" "$message" "$(<"$scratch/err")"
}
refused "reference with two chains in one place" \
  "cafit-batch: cannot use reference 'twice.pdb': chains 'A' and 'C' of the reference overlap" \
  --complex twice.pdb model.pdb
refused "reference with two chains of one name" \
  "cafit-batch: cannot use reference 'samename.pdb': the reference has two chains named 'A'" \
  --complex samename.pdb model.pdb
refused "reference that is not there" "cafit-batch: cannot read reference 'none.pdb'" --complex none.pdb model.pdb
refused "reference without chains" "cafit-batch: cannot use reference 'empty.pdb': the reference has no chain" \
  --complex empty.pdb model.pdb
refused "mapping naming a reference chain that is not there" \
  "cannot use reference 'native.pdb': the mapping names reference chain 'Q', which is not there" \
  --complex --mapping A:Q native.pdb model.pdb
refused "a bad mismatch count" "--allowed-mismatches wants a number of residues, not 'x'" \
  --complex --allowed-mismatches x native.pdb model.pdb
refused "a bad objective" "--mapping-by takes dockq or rmsd, not 'qs'" --complex --mapping-by qs native.pdb model.pdb
refused "an option of complexes without --complex" "--mapping is an option of --complex" \
  --mapping A:A native.pdb model.pdb
refused "pairs by shapes without --complex" "--pair takes number, sequence or identical, not 'structure'" \
  --pair structure native.pdb model.pdb
refused "-o with --complex" "--complex takes no -o, --scores, --chain or --reference-chain" \
  --complex -o disp native.pdb model.pdb
refused "--scores with --complex" "--complex takes no -o, --scores" --complex --scores native.pdb model.pdb
refused "--superposed-by other than tm" "with --complex, --superposed-by takes tm" \
  --complex --superposed x --superposed-by gdt_ts native.pdb model.pdb
refused "--matrix of complexes" "--matrix compares traces, not complexes" --complex --matrix m native.pdb model.pdb

finish
