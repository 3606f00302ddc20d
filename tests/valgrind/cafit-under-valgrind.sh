#!/bin/sh
# Stands in for cafit in the end-to-end tests (CAFIT_BINARY) and runs the real binary, named
# by CAFIT_UNDER_VALGRIND, under memcheck. A memory error gives status 99, and every message
# goes to a log of its own in CAFIT_VALGRIND_LOGS, which the test script checks is empty.
# The log is opened here on descriptor 9, out of the way: opened by valgrind itself it could
# take the place of a closed standard stream, which the tests close on purpose.
exec 9>"${CAFIT_VALGRIND_LOGS:?}/vg.$$.log"
exec valgrind -q --error-exitcode=99 --leak-check=no --log-fd=9 "${CAFIT_UNDER_VALGRIND:?}" "$@"
