#!/usr/bin/env bash
# The end-to-end layer: the real program (build/bin/penrift-installer) under an Xvfb server of
# its own. Runs every tests/e2e/*_test.sh in turn; each prints "PASS name" and "FAIL name"
# lines. The last line is "RESULT <passed> <failed>"; the status is non-zero on any failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

passed=0
failed=0
if [ ! -x "$E2E_PROGRAM" ]; then
  echo "FAIL $E2E_PROGRAM was not built"
  echo "RESULT 0 1"
  exit 1
fi
if ! e2e_start_xvfb; then
  echo "FAIL Xvfb did not start"
  echo "RESULT 0 1"
  exit 1
fi
trap e2e_stop_xvfb EXIT

for test in "$here"/*_test.sh; do
  echo "-- $(basename "$test")"
  log=$(mktemp)
  bash "$test" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  p=$(grep -c '^PASS ' "$log")
  f=$(grep -c '^FAIL ' "$log")
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
    echo "FAIL $(basename "$test") ended with status $status"
    f=1
  fi
  rm -f "$log"
  passed=$((passed + p))
  failed=$((failed + f))
done

echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
