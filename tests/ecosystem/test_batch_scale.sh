#!/usr/bin/env bash
# cafit-batch on 10,000 generated models with faults mixed in: rows against single cafit runs,
# the same table whatever the threads, shards merged back, the list from a pipe, GNU
# parallel's recipe. Arguments: source dir, build dir, cafit program.
set -uo pipefail
src=$1 build=$2 cafit=$3
source "$src/tests/ecosystem/checks.sh"
python=/usr/bin/python3
[ -x "$python" ] || skip_test "/usr/bin/python3 is not installed"

batch=$build/cafit-batch
m=$scratch/models
"$python" "$src/bench/make_models.py" "$m" 10000 20 --faults || fail_check "make_models.py failed"
cd "$m" || exit 1
header=$'model\tlength\treference_length\tcommon\trmsd\tdrmsd\tstatus\tmessage\tnumbering_hint'

# The row cafit's own output gives, read off its report by the "=" signs, or its two error
# lines in one, without their prefixes.
expected_row() { # MODEL
  local out rc=0
  out=$("$cafit" "$1" ref.pdb 2>&1) || rc=$?
  if [ "$rc" -eq 2 ]; then
    printf '%s\t\t\t\t\t\terror\t%s\t' "$1" \
      "$(sed -n '1s/^cafit: //p; 2s/^cafit: error: /: /p' <<<"$out" | tr -d '\n')"
  elif [[ $out == ' There is no common residues in the input structures' ]]; then
    printf '%s\t\t\t\t\t\tno-common-residues\t%s\t' "$1" "${out# }"
  else
    local v=()
    mapfile -t v < <(sed -n '2,6s/.*= *//p' <<<"$out")
    printf '%s\t%s\t%s\t%s\t%s\t%s\tok\t\t' "$1" "${v[@]}"
  fi
}

# --- the whole batch with displacement files, two threads ----------------------------------
rc=0
"$batch" -j 2 -o disp -l list ref.pdb >"$scratch/table" 2>"$scratch/err" || rc=$?
expect_eq "exit status with failed rows" 1 "$rc"
expect_eq "standard error" "" "$(<"$scratch/err")"
expect_eq "header" "$header" "$(head -n 1 "$scratch/table")"
expect_eq "models in list order" "$(<list)" "$(tail -n +2 "$scratch/table" | cut -f 1)"
expect_eq "fields per row" 9 "$(awk -F '\t' '{ print NF }' "$scratch/table" | sort -u)"
# The faults make_models.py puts at known positions.
expect_eq "rows per status" "$(awk 'BEGIN {
    for (p = 1; p <= 10000; p++)
      print (p % 97 == 0 || p % 89 == 0) ? "error" : p % 83 == 0 ? "no-common-residues" : "ok"
  }' | sort | uniq -c)" "$(tail -n +2 "$scratch/table" | cut -f 7 | sort | uniq -c)"

# Row by row against cafit: every 100th position and the first rows of each fault.
sample=$( (seq 100 100 10000; seq 79 79 400; seq 83 83 400; seq 89 89 400; seq 97 97 400) | sort -n -u)
for p in $sample; do
  name=$(printf 'model_%06d.pdb' "$p")
  expect_eq "row $p" "$(expected_row "$name")" "$(sed -n "$((p + 1))p" "$scratch/table")"
done
# Displacement files as cafit writes them, none for a failed row.
for p in 1 50 79 5000 10000; do
  name=$(printf 'model_%06d' "$p")
  "$cafit" "$name.pdb" ref.pdb -o "$scratch/direct.disp" >/dev/null
  if cmp -s "$scratch/direct.disp" "disp/$name.disp"; then pass; else
    fail_check "disp/$name.disp differs from cafit's displacement file"
  fi
done
expect_eq "displacement files" "$(grep -c $'\tok\t' "$scratch/table")" "$(ls disp | wc -l)"

# --- the same table whatever the number of threads ------------------------------------------
for j in 1 8; do
  "$batch" -j "$j" -l list ref.pdb >"$scratch/table_j$j"
  if cmp -s "$scratch/table" "$scratch/table_j$j"; then pass; else
    fail_check "-j $j: the table differs from -j 2"
  fi
done

# --- the list from a pipe -------------------------------------------------------------------
cat list | "$batch" -l - ref.pdb >"$scratch/table_pipe"
if cmp -s "$scratch/table" "$scratch/table_pipe"; then pass; else
  fail_check "-l - from a pipe: the table differs"
fi

# --- shards 1..3 merged back, with the displacement files named as in one run ---------------
rm -rf disp_shards
for k in 1 2 3; do
  "$batch" --shard "$k/3" -o disp_shards -l list ref.pdb >"$scratch/shard_$k.tsv"
done
expect_eq "shard 2's first rows" $'row\tmodel\n2\tmodel_000002.pdb\n5\tmodel_000005.pdb' \
  "$(head -n 3 "$scratch/shard_2.tsv" | cut -f 1,2)"
rc=0
"$batch" --merge "$scratch/shard_3.tsv" "$scratch/shard_1.tsv" "$scratch/shard_2.tsv" \
  >"$scratch/merged" 2>"$scratch/err" || rc=$?
expect_eq "merge: exit status as one run's" 1 "$rc"
if cmp -s "$scratch/table" "$scratch/merged"; then pass; else
  fail_check "--merge of 3 shards differs from one run"
fi
expect_eq "shards' displacement files" "$(ls disp)" "$(ls disp_shards)"
# The README's merge without cafit-batch.
(cd "$scratch" && { head -n 1 shard_1.tsv | cut -f 2-; tail -q -n +2 shard_*.tsv |
  sort -t "$(printf '\t')" -k 1,1n | cut -f 2-; } >"$scratch/merged_sh")
if cmp -s "$scratch/table" "$scratch/merged_sh"; then pass; else
  fail_check "the shell merge differs from one run"
fi
# Shards of a run whose rows are all ok: the merge's status is 0, as the run's.
grep $'\tok\t' "$scratch/table" | head -n 300 | cut -f 1 >ok_list
rc=0
"$batch" -l ok_list ref.pdb >"$scratch/ok_table" || rc=$?
expect_eq "all rows ok: status" 0 "$rc"
for k in 1 2; do "$batch" --shard "$k/2" -l ok_list ref.pdb >"$scratch/ok_shard_$k.tsv"; done
rc=0
"$batch" --merge "$scratch/ok_shard_2.tsv" "$scratch/ok_shard_1.tsv" >"$scratch/ok_merged" || rc=$?
expect_eq "merge, all rows ok: status" 0 "$rc"
if cmp -s "$scratch/ok_table" "$scratch/ok_merged"; then pass; else
  fail_check "--merge of an all-ok run's shards differs from the run"
fi
# Tables that are not the shards of one list. Some cover every row once, but hold rows of
# several shards (shards 1/3 and 2/3 in one table) or come from runs of different counts.
head -n -1 "$scratch/shard_2.tsv" >"$scratch/cut_2.tsv"
head -n 1000 "$scratch/shard_1.tsv" >"$scratch/cut_early_1.tsv"
{ head -n 1 "$scratch/shard_1.tsv"; tail -q -n +2 "$scratch/shard_1.tsv" "$scratch/shard_2.tsv" |
  sort -n; } >"$scratch/shards_1_2.tsv"
shard_of_table() { # K N: shard K/N as --shard writes it, from the whole run's table
  awk -v k="$1" -v n="$2" 'NR == 1 { print "row\t" $0 } NR > 1 && (NR - 1 - k) % n == 0 {
    print NR - 1 "\t" $0 }' "$scratch/table" >"$scratch/shard_$1_of_$2.tsv"
}
for kn in "1 3" "1 2" "2 4" "4 4"; do shard_of_table $kn; done
if cmp -s "$scratch/shard_1.tsv" "$scratch/shard_1_of_3.tsv"; then pass; else
  fail_check "a shard made from the table differs from --shard's"
fi
merge_cases=(
  "row 2 is in no table: are all 2 shards given?|shard_1.tsv shard_3.tsv"
  "row 1 is in two tables|shard_1.tsv shard_2.tsv shard_3.tsv shard_1.tsv"
  "row 9998 is in no table|shard_1.tsv cut_2.tsv shard_3.tsv"
  "row 2998 is in no table|cut_early_1.tsv shard_2.tsv shard_3.tsv"
  "'$scratch/table' is not the table of a shard|table"
  "'$scratch/shards_1_2.tsv' holds rows of more than one shard of 2|shards_1_2.tsv shard_3.tsv"
  "'$scratch/shard_1_of_2.tsv' holds rows of more than one shard of 3|shard_1_of_2.tsv shard_2_of_4.tsv shard_4_of_4.tsv"
)
for c in "${merge_cases[@]}"; do
  files=()
  for f in ${c#*|}; do files+=("$scratch/$f"); done
  run_capture "$batch" --merge "${files[@]}"
  expect_eq "merge ${c#*|}: status" 2 "$rc"
  expect_contains "merge ${c#*|}: message" "${c%%|*}" "$err"
done

# --- the README's recipe for GNU parallel, with local jobs instead of hosts -----------------
if parallel --version 2>/dev/null | head -n 1 | grep -q '^GNU parallel'; then
  n=4
  parallel -j 2 --workdir . "$batch" --shard {}/$n -l list ref.pdb '>' "$scratch/par_{}.tsv" \
    ::: $(seq $n)
  rc=0
  "$batch" --merge "$scratch"/par_*.tsv >"$scratch/merged_par" || rc=$?
  expect_eq "parallel shards: merge status" 1 "$rc"
  if cmp -s "$scratch/table" "$scratch/merged_par"; then pass; else
    fail_check "GNU parallel's shards merged differ from one run"
  fi
else
  echo "no GNU parallel: its recipe is not checked"
fi

# --- a reader that goes away: the batch ends quietly by SIGPIPE, as any writer to a closed pipe
"$batch" -j 2 -l list ref.pdb 2>"$scratch/err" | head -n 1 >/dev/null
expect_eq "closed pipe: status of a SIGPIPE death" "141" "${PIPESTATUS[0]}"
expect_eq "closed pipe: nothing on standard error" "" "$(<"$scratch/err")"

finish
