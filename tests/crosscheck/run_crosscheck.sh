#!/bin/sh
# Runs the real-structure cross-check of the cafit report in a temporary directory of its own.
# Usage: run_crosscheck.sh [CAFIT_BINARY]   (or CAFIT_BINARY in the environment)
set -eu
binary=${1:-${CAFIT_BINARY:-}}
if [ -z "$binary" ]; then
  echo "run_crosscheck.sh: name the cafit binary as argument or in CAFIT_BINARY" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
tmpdir=$(mktemp -d "${TMPDIR:-/tmp}/cafit-crosscheck.XXXXXX")
trap 'rm -rf "$tmpdir"' EXIT
/usr/bin/python3 "$here/crosscheck.py" "$binary" "$tmpdir"
