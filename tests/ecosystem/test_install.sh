#!/usr/bin/env bash
# cmake --install into a scratch prefix, then a separate project built against the package.
# Arguments: source dir, build dir, cafit program, C++ compiler, build type, sanitizers (0/1).
set -uo pipefail
src=$1 build=$2 compiler=$4 build_type=${5:-Release} sanitize=${6:-0}
source "$src/tests/ecosystem/checks.sh"

prefix=$scratch/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail_check "cmake --install failed"
  finish
  exit 1
fi

# The layout a user and find_package rely on.
libdir=$(dirname "$(find "$prefix" -name libcafit.a | head -n 1)")
for f in bin/cafit bin/cafit-batch bin/cafit-plot; do
  if [ -x "$prefix/$f" ]; then pass; else fail_check "not installed as a program: $f"; fi
done
for f in share/man/man1/cafit.1 include/cafit/geometry/superpose.hpp \
  include/cafit/geometry/drmsd.hpp include/cafit/input/ca_trace.hpp \
  include/cafit/input/pairing.hpp include/cafit/text/files.hpp include/cafit/run/fp_mode.hpp; do
  expect_file "installed" "$prefix/$f"
done
for f in libcafit.a cmake/cafit/cafitConfig.cmake cmake/cafit/cafitConfigVersion.cmake \
  cmake/cafit/cafitTargets.cmake; do
  expect_file "installed" "$libdir/$f"
done
# Every header of the tree, in its folder.
for h in "$src"/src/*/*.hpp; do
  expect_file "header" "$prefix/include/cafit/${h#"$src"/src/}"
done
if command -v man >/dev/null; then
  expect_contains "installed man page" "cafit-batch" \
    "$(MANPATH=$prefix/share/man man -P cat cafit 2>/dev/null)"
fi

# The consumer project, configured from nothing but the installed package.
flags=()
if [ "$sanitize" = 1 ]; then
  # The library was compiled with the sanitizers; a program that links it needs them too.
  flags=(-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
fi
consumer=$scratch/consumer
if cmake -S "$src/tests/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${flags[@]}" >"$scratch/configure.log" 2>&1 &&
  cmake --build "$consumer" >"$scratch/build.log" 2>&1; then
  pass
else
  cat "$scratch/configure.log" "$scratch/build.log" 2>/dev/null
  fail_check "the consumer project did not configure and build"
  finish
  exit 1
fi
# The package's exact-arithmetic options reach the consumer's own compilation.
for option in -ffp-contract=off -fno-fast-math; do
  expect_contains "consumer compiled with" "$option" "$(<"$consumer/compile_commands.json")"
done

# The library's numbers are the program's, to the last printed digit.
ex=$src/examples
for pair in "2k39_model1.pdb 2k39_model2.pdb" "1ubi.pdb 2k39_model1.pdb" "2k39_model2.pdb 1ubi.pdb"; do
  read -r a b <<<"$pair"
  run_capture "$consumer/consumer" "$ex/$a" "$ex/$b"
  expect_eq "consumer status ($pair)" 0 "$rc"
  expect_eq "consumer stderr ($pair)" "" "$err"
  expect_eq "consumer against the installed cafit ($pair)" \
    "$("$prefix/bin/cafit" "$ex/$a" "$ex/$b" | sed -n '4,6p;8,11p')" "$out"
done
# The README's CMake lines and C++ example, built as they stand there.
readme_block() { # LANGUAGE
  awk -v lang="$1" '$0 == "```" lang { on = 1; next } on && /^```$/ { exit } on' "$src/README.md"
}
snippet=$scratch/readme-example
mkdir -p "$snippet"
{
  echo 'cmake_minimum_required(VERSION 3.16)'
  echo 'project(readme_example LANGUAGES CXX)'
  echo 'add_executable(myprogram main.cpp)'
  readme_block cmake
} >"$snippet/CMakeLists.txt"
{
  readme_block cpp | grep '^#include'
  echo '#include <cmath>'
  echo 'int main() {'
  readme_block cpp | grep -v '^#include'
  echo '  const bool moved = std::fabs(t[0] - 1) + std::fabs(t[1] - 2) + std::fabs(t[2] - 3) < 1e-12;'
  echo '  const bool turned = std::fabs(u[3] + 1) + std::fabs(u[1] - 1) + std::fabs(u[8] - 1) < 1e-12;'
  echo '  return ier == 0 && rms < 1e-12 && d < 1e-12 && moved && turned ? 0 : 1;'
  echo '}'
} >"$snippet/main.cpp"
if cmake -S "$snippet" -B "$snippet/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$compiler" "${flags[@]}" >"$scratch/snippet.log" 2>&1 &&
  cmake --build "$snippet/build" >>"$scratch/snippet.log" 2>&1; then
  run_capture "$snippet/build/myprogram"
  expect_eq "README example: the motion it says" 0 "$rc"
else
  cat "$scratch/snippet.log"
  fail_check "the README's library example does not build"
fi

run_capture "$consumer/consumer" "$ex/1ubi.pdb" "$scratch/missing.pdb"
expect_eq "consumer on a missing file" 1 "$rc"
expect_contains "consumer on a missing file" "No such file or directory" "$err"

# The installed cafit-batch finds the installed cafit beside itself, with nothing on PATH.
if parallel --version 2>/dev/null | grep -q '^GNU parallel'; then
  bare_path="$(dirname "$(command -v parallel)"):/usr/bin:/bin"
  expect_eq "no cafit on the bare PATH" "" "$(PATH=$bare_path command -v cafit)"
  run_capture env -u CAFIT PATH="$bare_path" \
    "$prefix/bin/cafit-batch" "$ex/2k39_model1.pdb" "$ex/2k39_model2.pdb"
  expect_eq "installed cafit-batch" 0 "$rc"
  expect_contains "installed cafit-batch" $'\t3.067\t1.973\tok' "$out"
else
  echo "GNU parallel is not installed: the installed cafit-batch is not run"
fi

finish
