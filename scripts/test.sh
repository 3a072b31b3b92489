#!/usr/bin/env bash
# Builds everything and runs every test layer that exists, installing what is missing first.
# Each layer script ends with a line "RESULT <passed> <failed>"; the sum over all layers is
# printed last as "N passed, N failed". Exits non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
source scripts/lib/deps.sh

ensure_debian_packages "${PENRIFT_DEBIAN_PACKAGES[@]}" || exit 1
ensure_npm_packages "$root" || { echo "npm install failed" >&2; exit 1; }

passed=0
failed=0
add_result() { passed=$((passed + $1)); failed=$((failed + $2)); }

echo "== build"
if ! { cmake --preset linux >/dev/null && cmake --build --preset linux -j"$(nproc)"; }; then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

echo "== C++ tests"
ctest_log=$(mktemp)
ctest --preset linux -j"$(nproc)" 2>&1 | tee "$ctest_log"
if line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log"); then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  add_result $((total - bad)) "$bad"
else
  add_result 0 1
fi
rm -f "$ctest_log"

# The other layers, in order; each is a script that prints RESULT as its last line.
for layer in tests/windows/run.sh tests/web/run.sh tests/e2e/run.sh tests/hostile/run.sh; do
  [ -f "$layer" ] || continue
  echo "== $layer"
  log=$(mktemp)
  bash "$layer" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  if result=$(grep -E '^RESULT [0-9]+ [0-9]+$' "$log" | tail -n 1); then
    read -r _ p f <<<"$result"
    [ "$status" -ne 0 ] && [ "$f" -eq 0 ] && f=1
    add_result "$p" "$f"
  else
    echo "$layer ended without a result (status $status)"
    add_result 0 1
  fi
  rm -f "$log"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
