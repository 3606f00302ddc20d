#!/usr/bin/env bash
# Installs the Python package into a fresh virtual environment (Debian's Python and build
# packages, nothing from the network) and runs its tests against a CMake build's programs.
# Usage: scripts/test-python.sh [BUILD_DIR]   (default: build; it must hold cafit,
# cafit-batch and cafit_exact_values, as `cmake --build BUILD_DIR` makes them)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
venv=$root/build-python/venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
(cd "$root" && "$venv/bin/pip" install --quiet --no-build-isolation --no-index .)
# From outside the source tree, so that the installed package is the one imported.
cd "$root/build-python"
CAFIT_BUILD_DIR=$build "$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
