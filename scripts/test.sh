#!/usr/bin/env bash
# Builds everything and runs every test layer, installing what is missing first.
# Every layer reports its cases as TAP lines ("ok - name", "not ok - name"); this script
# counts them over all layers and prints "N passed, N failed" last. A layer that ends with a
# failure status but reported no failing case counts as one failure. Exits non-zero on any
# failure.
#   scripts/test.sh [LAYER [NAME...]]   one layer alone (formatting, cpp, windows, web, e2e,
#                                       a11y, hostile), and with names only those of its cases or
#                                       parts that its runner takes (cpp: ctest's -R patterns)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
layers=(formatting cpp windows web e2e a11y hostile)
only=${1:-}
if [ -n "$only" ] && [[ " ${layers[*]} " != *" $only "* ]]; then
  echo "unknown layer: $only; the layers: ${layers[*]}" >&2
  exit 2
fi
shift || true
names=("$@")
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

# The C++ tests asked for: ctest's -R with the names as alternatives.
ctest_args=(--preset linux -j"$(nproc)")
if [ ${#names[@]} -gt 0 ]; then
  ctest_args+=(-R "$(IFS='|' && echo "${names[*]}")")
fi

for layer in "${layers[@]}"; do
  [ -z "$only" ] || [ "$layer" = "$only" ] || continue
  case $layer in
  formatting) run_layer "formatting" bash scripts/check-format.sh ;;
  cpp) run_layer "C++ tests" bash scripts/lib/ctest-tap.sh "${ctest_args[@]}" ;;
  *) run_layer "tests/$layer/run.sh" bash "tests/$layer/run.sh" "${names[@]}" ;;
  esac
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
