#!/usr/bin/env bash
# Runs the page tests: Playwright driving Debian's Chromium against the pages in src/, served
# under the program's content security policy. Needs node_modules (npm ci) and nothing else.
# The cases are reported as TAP lines; exits non-zero on any failure.
#   tests/web/run.sh [NAME...]   only these test files (boot for boot.test.mjs, ...), and no
#                                screenshots unless "screenshots" is named too
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2

files=()
screenshots=1
if [ $# -gt 0 ]; then
  screenshots=0
  for name in "$@"; do
    if [ "$name" = screenshots ]; then
      screenshots=1
    elif [ -f "tests/web/$name.test.mjs" ]; then
      files+=("tests/web/$name.test.mjs")
    else
      echo "unknown: $name; the names: screenshots" \
        "$(cd tests/web && ls *.test.mjs | sed 's/\.test\.mjs$//' | tr '\n' ' ')" >&2
      exit 2
    fi
  done
else
  files=(tests/web/*.test.mjs)
fi

status=0
if [ ${#files[@]} -gt 0 ]; then
  node --test --test-timeout=60000 --test-reporter=tap "${files[@]}" || status=1
fi

# Pictures of the screens for a person to look at: a step, not a test. Its failure fails the layer.
if [ "$screenshots" -eq 1 ]; then
  echo "-- screenshots into build/screenshots/web/"
  node tests/web/screenshots.mjs >/dev/null || { echo "the screenshots could not be taken"; status=1; }
fi
exit "$status"
