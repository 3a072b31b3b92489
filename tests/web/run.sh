#!/usr/bin/env bash
# Runs the page tests: Playwright driving Debian's Chromium against the pages in src/, served
# under the program's content security policy. Needs node_modules (npm ci) and nothing else.
# Prints "RESULT <passed> <failed>" as its last line; exits non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2

log=$(mktemp)
trap 'rm -f "$log"' EXIT

node --test --test-timeout=60000 --test-reporter=tap tests/web/*.test.mjs | tee "$log"
status=${PIPESTATUS[0]}

# Pictures of the screens for a person to look at: a step, not a test. Its failure fails the layer.
echo "-- screenshots into build/screenshots/web/"
node tests/web/screenshots.mjs >/dev/null || { echo "the screenshots could not be taken"; status=1; }

passed=$(sed -n 's/^# pass \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
failed=$(sed -n 's/^# fail \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
if [ -z "$passed" ] || [ -z "$failed" ]; then
  echo "the page tests ended without a summary (status $status)"
  passed=${passed:-0}
  failed=$((${failed:-0} + 1))
elif [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  failed=1
fi
echo "RESULT $passed $failed"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
