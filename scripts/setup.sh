#!/usr/bin/env bash
# Installs the Debian packages a task needs, when they are missing: "build", "test", "python",
# "bench", "web" or "web-test".
set -euo pipefail
# The compression libraries cafit reads gzip, bzip2, xz and zstd with.
compression=(zlib1g-dev libbz2-dev liblzma-dev libzstd-dev)
want=(cmake g++ make "${compression[@]}")
if [ "${1:-build}" = test ]; then
  want+=(libgtest-dev libbenchmark-dev libeigen3-dev python3 python3-numpy python3-biopython
         gemmi gemmi-dev tao-pegtl-dev python3-gemmi tabix libdeflate-dev
         python3-prody-tests pymol-data python3-pymol clang libclang-rt-14-dev valgrind
         parallel gnuplot-nox groff-base python3-pandas python3-scipy python3-jsonschema
         clang-format)
  # The start-up test counts what a run asks the processor under gdb.
  want+=(gdb)
  # The Python package's ensemble peers (python/tests/test_peers.py).
  want+=(python3-mdanalysis python3-mdtraj)
  # The compressors and encoders the input tests make their files with (lzma comes with xz).
  want+=(gzip bzip2 xz-utils zstd ncompress zip libc-bin)
  # The scores' reference programs: TMscore and OpenStructure's lddt; TMalign (in tm-align)
  # for the structural alignment, on mustang-testdata's zinc fingers among others.
  want+=(tm-align openstructure mustang-testdata)
  # cafit-batch's cluster test: a one-node Slurm cluster with munge, and ss for free ports.
  want+=(slurmctld slurmd slurm-client munge iproute2)
fi
# The Python package (pyproject.toml, python/): Debian's build packages and pytest.
if [ "${1:-build}" = test ] || [ "${1:-build}" = python ]; then
  want+=(python3-dev python3-venv python3-setuptools python3-wheel python3-pybind11 pybind11-dev
         python3-numpy python3-pytest python3-mypy "${compression[@]}")
fi
# The batch, alignment, ensemble and structure benchmarks (bench/batch.sh, alignment.sh,
# ensemble.sh, structure.sh).
if [ "${1:-build}" = bench ]; then
  want+=(time hyperfine parallel python3 libbenchmark-dev python3-prody-tests python3-gemmi
         python3-mdanalysis python3-mdtraj tm-align openstructure gemmi gemmi-dev tao-pegtl-dev)
fi
# The page (scripts/web.sh): Emscripten; its tests also a browser to drive.
case "${1:-build}" in
  web) want+=(emscripten) ;;
  web-test) want+=(emscripten chromium python3-prody-tests gzip bzip2 xz-utils zstd) ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null || true
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
