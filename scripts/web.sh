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
work="$root/build-web"   # objects and the decompressors' sources: cached, never committed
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

# The C sources of a Debian source package's upstream tarball (zlib, bzip2, xz-utils, libzstd),
# checked by apt's signatures; fetched once into the work directory with a private source
# list, leaving the system's apt alone. Prints the directory they are in.
debian_sources() { # SOURCE-PACKAGE A-FILE-OF-ITS-SOURCES
  local package=$1 dir="$work/$1"
  if [ ! -f "$dir/src/$2" ]; then
    local apt="$work/apt"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
      -o "Dir::State::Lists=$apt/lists" -o Debug::NoLocking=1)
    if [ ! -f "$apt/updated" ]; then
      rm -rf "$apt"
      mkdir -p "$apt/lists/partial"
      local codename
      codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
      # The Debian archive this machine installs from (its first ".../debian" URI).
      local uri
      uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
        2>/dev/null | grep -v '^[[:space:]]*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | tr -d ' ' | head -n1 || true)
      [ -n "$uri" ] || uri=http://deb.debian.org/debian
      local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
      echo "deb-src [signed-by=$keyring] $uri $codename main" >"$apt/sources.list"
      apt-get "${opts[@]}" update -qq >/dev/null
      touch "$apt/updated"
    fi
    rm -rf "$dir"
    mkdir -p "$dir/get" "$dir/src"
    (cd "$dir/get" && apt-get "${opts[@]}" source --download-only -qq "$package" >/dev/null 2>&1)
    local tarball
    tarball=$(ls "$dir/get/${package}_"*.orig.tar.* | grep -v '\.asc$' | head -n1)
    tar -xf "$tarball" -C "$dir/src" --strip-components=1
  fi
  echo "$dir/src"
}

# Compiles C sources of a decompression library once into the work directory; prints the
# objects. LIBRARY DIR "FLAGS" FILE... (paths under DIR, without .c)
compile_c() {
  local lib=$1 dir=$2 flags=$3
  shift 3
  local c
  for c in "$@"; do
    local o="$work/${lib}_$(echo "$c" | tr / _).o"
    if [ ! -f "$o" ]; then
      # shellcheck disable=SC2086 # FLAGS is a list of words
      emcc -O2 $flags -c "$dir/$c.c" -o "$o"
    fi
    echo "$o"
  done
}

# The decompressors of gzip, bzip2, xz and zstd input, what of them inflating and decoding
# need, and zlib's deflate, which the library's gzip output links (the page itself writes
# plain files); each library's headers are added to the flags in "c_includes".
decoder_objects() {
  local zdir bdir xdir sdir
  zdir=$(debian_sources zlib inflate.c)
  bdir=$(debian_sources bzip2 bzlib.c)
  xdir=$(debian_sources xz-utils src/liblzma/common/stream_decoder.c)/src/liblzma
  sdir=$(debian_sources libzstd lib/decompress/zstd_decompress.c)/lib
  c_includes=(-I"$zdir" -I"$bdir" -I"$xdir/api" -I"$sdir")
  compile_c zlib "$zdir" "" adler32 crc32 deflate inffast inflate inftrees trees zutil
  compile_c bzip2 "$bdir" "" blocksort huffman crctable randtable compress decompress bzlib
  # liblzma's decoders only, single-threaded; the defines its configure script would set.
  local x="-DHAVE_CHECK_CRC32 -DHAVE_CHECK_CRC64 -DHAVE_CHECK_SHA256 -DHAVE_DECODERS"
  local f
  for f in ARM ARMTHUMB ARM64 DELTA IA64 LZMA1 LZMA2 POWERPC SPARC X86; do
    x+=" -DHAVE_DECODER_$f"
  done
  x+=" -DHAVE_STDBOOL_H -DHAVE__BOOL -DHAVE_STDINT_H -DHAVE_INTTYPES_H -DHAVE_VISIBILITY=0"
  x+=" -DTUKLIB_SYMBOL_PREFIX=lzma_ -DNDEBUG -I$xdir/../common"
  for f in api common check lz rangecoder lzma delta simple; do x+=" -I$xdir/$f"; done
  compile_c xz "$xdir" "$x" check/check check/crc32_fast check/crc32_table check/crc64_fast \
    check/crc64_table check/sha256 common/block_decoder common/block_header_decoder \
    common/block_util common/common common/filter_common common/filter_decoder \
    common/filter_flags_decoder common/index common/index_hash common/stream_decoder \
    common/stream_flags_common common/stream_flags_decoder common/vli_decoder common/vli_size \
    delta/delta_common delta/delta_decoder lz/lz_decoder lzma/lzma_decoder lzma/lzma2_decoder \
    simple/simple_coder simple/simple_decoder simple/x86 simple/powerpc simple/ia64 simple/arm \
    simple/armthumb simple/arm64 simple/sparc
  # libzstd's decoder without its x86 assembly and without the legacy formats.
  compile_c zstd "$sdir" "-DZSTD_DISABLE_ASM -DZSTD_LEGACY_SUPPORT=0 -DXXH_NAMESPACE=ZSTD_ -I$sdir -I$sdir/common" \
    common/entropy_common common/error_private common/fse_decompress common/xxhash \
    common/zstd_common common/debug decompress/huf_decompress decompress/zstd_ddict \
    decompress/zstd_decompress decompress/zstd_decompress_block
}

build_wasm() {
  mkdir -p "$work" "$dist"
  local lib_sources
  # Every room of src/ but the program's own (src/cli), which has no place in the page.
  lib_sources=$(cd "$root" && ls src/*/*.cpp | grep -v '^src/cli/')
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
  local objects=() c_objects=() c_includes=()
  decoder_objects >"$work/decoder_objects"
  mapfile -t c_objects <"$work/decoder_objects"
  flags+=("${c_includes[@]}")
  for s in $lib_sources; do
    local o="$work/$(echo "$s" | tr / _).o"
    em++ "${flags[@]}" -c "$root/$s" -o "$o"
    objects+=("$o")
  done
  em++ "${flags[@]}" -Wall -Wextra -Wpedantic -Wshadow -Wfloat-conversion -Werror \
    -c "$web/wasm/bindings.cpp" -o "$work/bindings.o"
  em++ -O2 -fexceptions "$work/bindings.o" "${objects[@]}" "${c_objects[@]}" \
    -o "$dist/cafit.js" \
    -sDISABLE_EXCEPTION_CATCHING=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB \
    -sMODULARIZE=1 -sEXPORT_NAME=createCafit -sENVIRONMENT=worker \
    -sEXPORTED_FUNCTIONS=_malloc,_free,_cafit_web_compare,_cafit_web_complex,_cafit_web_open,_cafit_web_model,_cafit_web_contents,_cafit_web_superposed,_cafit_web_part,_cafit_web_part_size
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

native_programs() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j2 --target cafit cafit-batch >/dev/null
}

setup
build_wasm
build_page
case "$mode" in
  build) echo "web: built $dist" ;;
  serve) exec node "$web/tools/serve.mjs" "$dist" 8765 ;;
  test)
    native_programs
    CAFIT_BINARY="$root/build/cafit" CAFIT_BATCH_BINARY="$root/build/cafit-batch" node --test --test-concurrency=1 "$web/test/"*.test.mjs
    ;;
  bench)
    native_programs
    cmake --build "$root/build" -j2 --target cafit_bench >/dev/null
    node "$web/test/bench.mjs"
    ;;
  *) echo "usage: web.sh [build|serve|test|bench]" >&2; exit 2 ;;
esac
