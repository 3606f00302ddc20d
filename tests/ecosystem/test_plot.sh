#!/usr/bin/env bash
# cafit-plot without a display: the PNG's signature, size and content, and its summary line.
# Arguments: source dir, build dir, cafit program.
set -uo pipefail
src=$1 build=$2 cafit=$3
source "$src/tests/ecosystem/checks.sh"
command -v gnuplot >/dev/null || skip_test "gnuplot is not installed"
python=$(command -v python3) || skip_test "python3 is not installed"

plot=$build/cafit-plot
ex=$src/examples
check_png() { # WHAT IMAGE: a 1000x500 image with the data drawn in the plot's blue
  local report
  if report=$("$python" "$src/tests/ecosystem/png_check.py" "$2" 1000 500 1f77b4); then
    pass
  else
    fail_check "$1: $report"
  fi
  echo "$report"
}
# The largest length (columns 56-63) and its residue number (23-26), read independently.
largest() {
  "$python" - "$1" <<'EOF'
import sys
best = None
for line in open(sys.argv[1]):
    if line.startswith("ATOM  "):
        try:
            length = float(line[55:63])
        except ValueError:
            continue
        if best is None or length > best[0]:
            best = (length, int(line[22:26]), line[55:63].strip())
print("largest displacement %s Å at residue %d" % (best[2], best[1]))
EOF
}

# A real displacement file: the crystal structure 1UBI against an NMR model of 2K39.
disp=$scratch/1ubi_on_2k39.disp
"$cafit" "$ex/1ubi.pdb" "$ex/2k39_model1.pdb" -o "$disp" >/dev/null
run_capture env -u DISPLAY "$plot" "$disp"
expect_eq "status" 0 "$rc"
expect_eq "summary line" "$scratch/1ubi_on_2k39.png: 76 residues, $(largest "$disp")" "$out"
expect_eq "standard error" "" "$err"
check_png "default image name" "$scratch/1ubi_on_2k39.png"

# -o before the file; names with a quote and a blank reach gnuplot intact.
odd=$scratch/it\'s\ odd.disp
cp "$disp" "$odd"
run_capture env -u DISPLAY "$plot" -o "$scratch/out dir's.png" "$odd"
expect_eq "odd names: status" 0 "$rc"
check_png "odd names" "$scratch/out dir's.png"

# Hand-made lines: negative residue numbers and a length too wide for its field, which stays
# out of the plot and out of the largest.
{
  printf 'ATOM     -3  CA  ALA    -3       0.100  -0.250   1.500#   1.524\n'
  printf 'ATOM     -2  CA  GLY    -2   -1500.000   0.000   0.000#********\n'
  printf 'ATOM     -1  CA  SER    -1       0.300   0.000   0.400#   0.500\n'
  printf 'TER\n'
} >"$scratch/small.disp"
run_capture env -u DISPLAY "$plot" "$scratch/small.disp" -o "$scratch/small.png"
expect_eq "small file: status" 0 "$rc"
expect_eq "small file: summary" "$scratch/small.png: 3 residues, largest displacement 1.524 Å at residue -3" "$out"
check_png "small file" "$scratch/small.png"
# An insertion code (column 27) names the residue with its number.
{
  printf 'ATOM     52  CA  SER    52       0.100  -0.250   1.500#   1.524\n'
  printf 'ATOM     52  CA  TYR    52A      0.100  -0.250   2.500#   2.514\n'
  printf 'TER\n'
} >"$scratch/coded.disp"
run_capture env -u DISPLAY "$plot" "$scratch/coded.disp" -o "$scratch/coded.png"
expect_eq "insertion code: summary" "$scratch/coded.png: 2 residues, largest displacement 2.514 Å at residue 52A" "$out"

# A failing plot leaves an image that is already there as it was, and no file of its own:
# gnuplot missing from PATH, or gnuplot failing.
tools=$scratch/tools
mkdir -p "$tools" "$scratch/keep"
for t in bash awk grep mktemp dirname rm mv chmod cat; do ln -s "$(command -v "$t")" "$tools/$t"; done
printf '#!/bin/sh\necho "gnuplot: broken" >&2\nexit 1\n' >"$scratch/broken-gnuplot"
chmod +x "$scratch/broken-gnuplot"
for how in missing failing; do
  printf 'an earlier image\n' >"$scratch/keep/old.png"
  if [ "$how" = missing ]; then
    run_capture env PATH="$tools" "$plot" "$disp" -o "$scratch/keep/old.png"
    want="gnuplot is needed"
  else
    ln -sf "$scratch/broken-gnuplot" "$tools/gnuplot"
    run_capture env PATH="$tools" "$plot" "$disp" -o "$scratch/keep/old.png"
    want="gnuplot could not draw '$scratch/keep/old.png'"
  fi
  expect_eq "gnuplot $how: status" 2 "$rc"
  expect_contains "gnuplot $how: message" "$want" "$err"
  expect_eq "gnuplot $how: the earlier image" "an earlier image" "$(cat "$scratch/keep/old.png")"
  expect_eq "gnuplot $how: nothing else in its directory" "old.png" "$(ls -A "$scratch/keep")"
done
# A successful plot replaces the earlier image, with a new file's mode.
run_capture env -u DISPLAY "$plot" "$disp" -o "$scratch/keep/old.png"
expect_eq "replacing an image: status" 0 "$rc"
check_png "replaced image" "$scratch/keep/old.png"
expect_eq "replaced image: mode" "$(printf '%o' $((0666 & ~$(umask))))" \
  "$(stat -c %a "$scratch/keep/old.png")"
expect_eq "replaced image: nothing else in its directory" "old.png" "$(ls -A "$scratch/keep")"

finish
