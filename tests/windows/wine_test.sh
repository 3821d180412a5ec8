#!/usr/bin/env bash
# Runs one Windows test program under Wine (CTest's emulator for the Windows tests). A run of tests
# passes only when GoogleTest's closing lines say so: a program that crashed under Wine can still
# end with status 0. Listing the tests (--gtest_list_tests) passes on its status.
#
# The Wine folder ($WINEPREFIX) and the display are scripts/windows.sh's.
set -uo pipefail
: "${WINEPREFIX:?set by scripts/windows.sh}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=${TAVIMOR_WINE:-wine}

# Into a file, not CTest's pipe: a test that captures its standard error (GoogleTest's
# CaptureStderr) never returns under Wine when that is a pipe, and Wine's own processes that a run
# starts would hold the pipe open after the program ends.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$wine" "$@" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
for argument in "$@"; do
  if [[ $argument == --gtest_list_tests ]]; then
    exit "$status"
  fi
done
# Wine writes the program's output with CR LF line ends.
closing=$(tr -d '\r' <"$log")
if grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' <<<"$closing" && ! grep -qE '^\[  FAILED  \]' <<<"$closing"; then
  exit 0
fi
if grep -qE '^\[  SKIPPED \]' <<<"$closing" && ! grep -qE '^\[  FAILED  \]' <<<"$closing"; then
  exit 0
fi
echo "wine_test: no passing closing line from GoogleTest (status $status)" >&2
exit $((status == 0 ? 1 : status))
