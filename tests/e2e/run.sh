#!/usr/bin/env bash
# The end-to-end layer: the real program (build/bin/penrift-installer) under an Xvfb server of
# its own. Runs every tests/e2e/*_test.sh in turn; each reports its checks as TAP lines
# ("ok - name", "not ok - name"). The status is non-zero on any failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

if [ ! -x "$E2E_PROGRAM" ]; then
  echo "not ok - $E2E_PROGRAM was built"
  exit 1
fi
if ! e2e_start_xvfb; then
  echo "not ok - Xvfb starts"
  exit 1
fi
trap e2e_stop_xvfb EXIT

status=0
for test in "$here"/*_test.sh; do
  echo "-- $(basename "$test")"
  log=$(mktemp)
  bash "$test" 2>&1 | tee "$log"
  script_status=${PIPESTATUS[0]}
  if grep -qE '^not ok( |$)' "$log"; then
    status=1
  elif [ "$script_status" -ne 0 ]; then
    echo "not ok - $(basename "$test") ends with status 0 (got $script_status)"
    status=1
  fi
  rm -f "$log"
done
exit "$status"
