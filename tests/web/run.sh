#!/usr/bin/env bash
# Runs the page tests: Playwright driving Debian's Chromium against the pages in src/, served
# under the program's content security policy. Needs node_modules (npm ci) and nothing else.
# The cases are reported as TAP lines; exits non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2

node --test --test-timeout=60000 --test-reporter=tap tests/web/*.test.mjs
status=$?

# Pictures of the screens for a person to look at: a step, not a test. Its failure fails the layer.
echo "-- screenshots into build/screenshots/web/"
node tests/web/screenshots.mjs >/dev/null || { echo "the screenshots could not be taken"; status=1; }
exit "$status"
