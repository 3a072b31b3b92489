#!/usr/bin/env bash
# Builds everything and runs every test layer, installing what is missing first.
# Every layer reports its cases as TAP lines ("ok - name", "not ok - name"); this script
# counts them over all layers and prints "N passed, N failed" last. A layer that ends with a
# failure status but reported no failing case counts as one failure. Exits non-zero on any
# failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
bash scripts/install-deps.sh || exit 1

passed=0
failed=0
# run_layer NAME COMMAND...: runs one layer, shows its output and adds its TAP lines.
run_layer() {
  local name=$1 log status p f
  shift
  echo "== $name"
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  p=$(grep -cE '^ok( |$)' "$log")
  f=$(grep -cE '^not ok( |$)' "$log")
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
    echo "not ok - $name ended with status $status"
    f=1
  fi
  rm -f "$log"
  passed=$((passed + p))
  failed=$((failed + f))
}

echo "== build"
if ! { cmake --preset linux >/dev/null && cmake --build --preset linux -j"$(nproc)"; }; then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi

run_layer "formatting" bash scripts/check-format.sh
run_layer "C++ tests" bash scripts/lib/ctest-tap.sh --preset linux -j"$(nproc)"
for layer in tests/windows/run.sh tests/web/run.sh tests/e2e/run.sh tests/hostile/run.sh; do
  run_layer "$layer" bash "$layer"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
