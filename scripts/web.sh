#!/usr/bin/env bash
# Builds cafit's page (the library in WebAssembly, the page, its npm libraries) into web/dist,
# and serves it or runs its browser tests.
#   bash scripts/web.sh          build, then serve on http://127.0.0.1:8765/
#   bash scripts/web.sh build    build web/dist only
#   bash scripts/web.sh test     build, then run the page's tests in headless Chromium
#   bash scripts/web.sh bench    build, then time the page against the native library
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/web"
dist="$web/dist"
work="$root/build-web"   # objects and the zlib source: cached, never committed
mode=${1:-serve}

# Debian's emcc needs Debian's acorn under Node 20.
export NODE_PATH=/usr/share/nodejs
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1

setup() {
  if [ "$mode" = test ] || [ "$mode" = bench ]; then
    "$root/scripts/setup.sh" web-test
  else
    "$root/scripts/setup.sh" web
  fi
  # npm libraries exactly as locked; installed again only when the lock file changes.
  if ! cmp -s "$web/package-lock.json" "$web/node_modules/.package-lock.copy" 2>/dev/null; then
    (cd "$web" && npm ci --no-audit --no-fund >/dev/null)
    cp "$web/package-lock.json" "$web/node_modules/.package-lock.copy"
  fi
}

# zlib's C sources from Debian's source package, checked by apt's signatures; fetched once
# into the work directory with a private source list, leaving the system's apt alone.
zlib_sources() {
  local dir="$work/zlib"
  if [ ! -f "$dir/src/inflate.c" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/lists/partial" "$dir/get"
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # The Debian archive this machine installs from (its first ".../debian" URI).
    local uri
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
      2>/dev/null | grep -v '^[[:space:]]*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | tr -d ' ' | head -n1 || true)
    [ -n "$uri" ] || uri=http://deb.debian.org/debian
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "deb-src [signed-by=$keyring] $uri $codename main" >"$dir/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
      -o "Dir::State::Lists=$dir/lists" -o Debug::NoLocking=1)
    apt-get "${opts[@]}" update -qq >/dev/null
    (cd "$dir/get" && apt-get "${opts[@]}" source --download-only -qq zlib >/dev/null)
    mkdir -p "$dir/src"
    tar -xf "$dir"/get/zlib_*.orig.tar.* -C "$dir/src" --strip-components=1
  fi
  echo "$dir/src"
}

build_wasm() {
  mkdir -p "$work" "$dist"
  local lib_sources
  # The library's folders; the program's own (src/cli) has no place in the page.
  lib_sources=$(cd "$root" && ls src/text/*.cpp src/input/*.cpp src/geometry/*.cpp src/compare/*.cpp)
  local inputs=("$web/wasm/bindings.cpp" "$web/wasm/from_chars_float.hpp" "$0")
  for s in $lib_sources; do inputs+=("$root/$s"); done
  while IFS= read -r h; do inputs+=("$h"); done < <(find "$root/include" "$root/src" -name '*.hpp')
  local stale=1
  if [ -f "$dist/cafit.wasm" ]; then
    stale=0
    for f in "${inputs[@]}"; do [ "$f" -nt "$dist/cafit.wasm" ] && stale=1 && break; done
  fi
  [ $stale -eq 1 ] || return 0
  echo "web: compiling the library to WebAssembly" >&2
  # Exactness as in the native build: no contraction into fused multiply-add, no
  # value-changing optimisation; exceptions on so that cafit::Error reaches the binding.
  # The line reader's SSE2 search runs as WebAssembly SIMD (integer compares only).
  local flags=(-std=c++17 -O2 -ffp-contract=off -fno-fast-math -fexceptions -msimd128 -msse2
    -include "$web/wasm/from_chars_float.hpp" -I"$root/include" -I"$root/src")
  local objects=() zlib_objects=()
  if grep -rqs 'zlib\.h' "$root/src" "$root/include"; then
    local zdir
    zdir=$(zlib_sources)
    # What inflating needs; the library reads gzip through inflate() alone.
    for c in adler32 crc32 inffast inflate inftrees zutil; do
      if [ ! -f "$work/zlib_$c.o" ]; then
        emcc -O2 -c "$zdir/$c.c" -o "$work/zlib_$c.o"
      fi
      zlib_objects+=("$work/zlib_$c.o")
    done
    flags+=(-I"$zdir")
  fi
  for s in $lib_sources; do
    local o="$work/$(echo "$s" | tr / _).o"
    em++ "${flags[@]}" -c "$root/$s" -o "$o"
    objects+=("$o")
  done
  em++ "${flags[@]}" -Wall -Wextra -Wpedantic -Wshadow -Wfloat-conversion -Werror \
    -c "$web/wasm/bindings.cpp" -o "$work/bindings.o"
  em++ -O2 -fexceptions "$work/bindings.o" "${objects[@]}" "${zlib_objects[@]}" \
    -o "$dist/cafit.js" \
    -sDISABLE_EXCEPTION_CATCHING=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB \
    -sMODULARIZE=1 -sEXPORT_NAME=createCafit -sENVIRONMENT=worker \
    -sEXPORTED_FUNCTIONS=_malloc,_free,_cafit_web_compare,_cafit_web_part,_cafit_web_part_size
}

build_page() {
  mkdir -p "$dist/vendor"
  cp "$web/index.html" "$dist/"
  cp "$web/src/app.js" "$web/src/worker.js" "$web/src/style.css" "$dist/"
  cp "$web/node_modules/uplot/dist/uPlot.iife.min.js" "$web/node_modules/uplot/dist/uPlot.min.css" \
    "$web/node_modules/3dmol/build/3Dmol-min.js" "$dist/vendor/"
  cp "$web/node_modules/uplot/LICENSE" "$dist/vendor/uPlot.LICENSE"
  cp "$web/node_modules/3dmol/LICENSE" "$dist/vendor/3Dmol.LICENSE"
  # The example pair inside a script, so that it loads wherever the page does.
  node -e '
    const fs = require("fs");
    const [dir, out] = process.argv.slice(1);
    const b = (n) => fs.readFileSync(dir + "/" + n).toString("base64");
    fs.writeFileSync(out, "// The example pair: ubiquitin, crystal structure 1UBI onto NMR model 1 of 2K39.\n" +
      "window.cafitExamples = " + JSON.stringify({
        name1: "1ubi.pdb", bytes1: b("1ubi.pdb"), name2: "2k39_model1.pdb", bytes2: b("2k39_model1.pdb"),
      }) + ";\n");
  ' "$root/examples" "$dist/examples.js"
}

native_cafit() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j2 --target cafit >/dev/null
}

setup
build_wasm
build_page
case "$mode" in
  build) echo "web: built $dist" ;;
  serve) exec node "$web/tools/serve.mjs" "$dist" 8765 ;;
  test)
    native_cafit
    CAFIT_BINARY="$root/build/cafit" node --test --test-concurrency=1 "$web/test/"*.test.mjs
    ;;
  bench)
    native_cafit
    cmake --build "$root/build" -j2 --target cafit_bench >/dev/null
    node "$web/test/bench.mjs"
    ;;
  *) echo "usage: web.sh [build|serve|test|bench]" >&2; exit 2 ;;
esac
