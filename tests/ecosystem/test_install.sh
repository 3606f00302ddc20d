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
expect_file "installed" "$prefix/share/man/man1/cafit.1"
for f in libcafit.a cmake/cafit/cafitConfig.cmake cmake/cafit/cafitConfigVersion.cmake \
  cmake/cafit/cafitTargets.cmake; do
  expect_file "installed" "$libdir/$f"
done
# The public headers, and nothing of the library's inside.
expect_eq "installed headers" "$(cd "$src/include" && find cafit -type f | LC_ALL=C sort)" \
  "$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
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
# The library's exact-arithmetic options stay its own: the consumer is compiled as it asks.
for option in -ffp-contract=off -fno-fast-math; do
  expect_eq "consumer compiled without $option" 0 \
    "$(grep -c -e "$option" "$consumer/compile_commands.json")"
done

# The library's report is the program's, byte for byte, on real pairs and without a pair.
ex=$src/examples
printf 'ATOM      1  CA  ALA A 900       1.000   2.000   3.000\n' >"$scratch/far.pdb"
for pair in "$ex/2k39_model1.pdb $ex/2k39_model2.pdb" "$ex/1ubi.pdb $ex/2k39_model1.pdb" \
  "$ex/2k39_model2.pdb $ex/1ubi.pdb" "$ex/1ubi.pdb $scratch/far.pdb"; do
  read -r a b <<<"$pair"
  run_capture "$consumer/consumer" "$a" "$b"
  expect_eq "consumer status ($pair)" 0 "$rc"
  expect_eq "consumer stderr ($pair)" "" "$err"
  expect_eq "consumer against the installed cafit ($pair)" "$("$prefix/bin/cafit" "$a" "$b")" "$out"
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
  echo '  const bool moved = std::fabs(fit.translation[0] - 1) + std::fabs(fit.translation[1] - 2) +'
  echo '      std::fabs(fit.translation[2] - 3) < 1e-12;'
  echo '  const bool turned = std::fabs(fit.rotation[0][1] + 1) + std::fabs(fit.rotation[1][0] - 1) +'
  echo '      std::fabs(fit.rotation[2][2] - 1) < 1e-12;'
  echo '  const bool compared = c.common() == 76 && report.find("   2.832") != std::string::npos;'
  echo '  return fit.status == cafit::FitStatus::unique && fit.residual < 1e-12 && d < 1e-12 && moved && turned && compared ? 0 : 1;'
  echo '}'
} >"$snippet/main.cpp"
if cmake -S "$snippet" -B "$snippet/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$compiler" "${flags[@]}" >"$scratch/snippet.log" 2>&1 &&
  cmake --build "$snippet/build" >>"$scratch/snippet.log" 2>&1; then
  cd "$ex" && run_capture "$snippet/build/myprogram"
  cd - >/dev/null
  expect_eq "README example: what it says" 0 "$rc"
else
  cat "$scratch/snippet.log"
  fail_check "the README's library example does not build"
fi

run_capture "$consumer/consumer" "$ex/1ubi.pdb" "$scratch/missing.pdb"
expect_eq "consumer on a missing file" 1 "$rc"
expect_eq "consumer on a missing file" "$(cd "$scratch" && "$prefix/bin/cafit" "$ex/1ubi.pdb" "$scratch/missing.pdb" 2>&1)" "$err"

# The installed cafit-batch runs alone: no cafit, no GNU parallel, nothing on PATH.
run_capture env -i "$prefix/bin/cafit-batch" "$ex/2k39_model1.pdb" "$ex/2k39_model2.pdb"
expect_eq "installed cafit-batch" 0 "$rc"
expect_contains "installed cafit-batch" $'\t3.067\t1.973\tok' "$out"

finish
