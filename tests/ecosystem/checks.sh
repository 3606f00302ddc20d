# shellcheck shell=bash
# Shared by the ecosystem tests: counted checks, a skip, and a scratch directory.
# Usage: source it, then call the checks; `finish` ends the test with its verdict.

checks_passed=0
checks_failed=0

pass() { checks_passed=$((checks_passed + 1)); }
fail_check() {
  printf 'FAIL: %s\n' "$*"
  checks_failed=$((checks_failed + 1))
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  if [ "$2" == "$3" ]; then pass; else fail_check "$1: expected [$2], got [$3]"; fi
}

# expect_contains WHAT NEEDLE HAYSTACK
expect_contains() {
  if [[ $3 == *"$2"* ]]; then pass; else fail_check "$1: [$2] not in [${3:0:300}]"; fi
}

# expect_file WHAT PATH: a file that exists and is not empty.
expect_file() {
  if [ -s "$2" ]; then pass; else fail_check "$1: no file $2"; fi
}

# expect_schema WHAT FILE: cafit --json's text in FILE is an object the shipped schema takes.
expect_schema() {
  local fault
  if fault=$(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../support/check_json.py" \
    "$(dirname "${BASH_SOURCE[0]}")/../../doc/cafit.schema.json" "$2" 2>&1); then
    pass
  else
    fail_check "$1: ${fault:0:300}"
  fi
}

skip_test() {
  echo "SKIPPED: $*"
  exit 77
}

finish() {
  echo "checks: $checks_passed passed, $checks_failed failed"
  [ "$checks_failed" -eq 0 ]
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/cafit-eco.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# run_capture CMD...: runs a command, keeping its stdout, stderr and status in out, err, rc.
run_capture() {
  rc=0
  "$@" >"$scratch/.out" 2>"$scratch/.err" </dev/null || rc=$?
  out=$(<"$scratch/.out")
  err=$(<"$scratch/.err")
}
