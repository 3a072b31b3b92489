#!/usr/bin/env bash
# The hostile-input and fault layer: a short fuzzing smoke of every target, the malicious-
# archive suite and, as root, fault injection (full disk, unmovable previous copy, SIGKILL)
# and installers running at once over work and extensions folders that are not what they seem.
# Runs after the build in build/ (PENRIFT_BUILD_DIR to use another). Every malicious case,
# every fuzz target, every fault scenario and every concurrency case counts as one; the last
# line is "RESULT <passed> <failed>".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${PENRIFT_BUILD_DIR:-$root/build}
invoke=$build/bin/penrift-invoke
smoke_seconds=${PENRIFT_FUZZ_SECONDS:-20}

scratch=$(mktemp -d /tmp/penrift-hostile.XXXXXX)
fuzz_pid=""
# Every exit path: stop the fuzzers, undo mounts and immutable flags under the scratch
# folder, remove it.
cleanup() {
  if [ -n "$fuzz_pid" ]; then
    kill "$fuzz_pid" 2>/dev/null
    wait "$fuzz_pid" 2>/dev/null
  fi
  local mount_point
  while read -r mount_point; do
    umount "$mount_point" 2>/dev/null || umount -l "$mount_point" 2>/dev/null
  done < <(awk -v s="$scratch" 'index($2, s) == 1 { print $2 }' /proc/self/mounts | sort -r)
  chattr -R -i "$scratch" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
count() {  # adds the "COUNT p f" line of a suite's output
  local line
  if line=$(grep -E '^COUNT [0-9]+ [0-9]+$' "$1" | tail -n 1); then
    read -r _ p f <<<"$line"
    passed=$((passed + p))
    failed=$((failed + f))
  else
    echo "$2 ended without a count"
    failed=$((failed + 1))
  fi
}

if [ ! -x "$invoke" ]; then
  echo "no $invoke: build first"
  echo "RESULT 0 1"
  exit 1
fi

echo "-- fuzzing smoke (${smoke_seconds} s per target, in parallel; built in $build/fuzz)"
PENRIFT_FUZZ_BUILD=$build/fuzz PENRIFT_FUZZ_WORK=$scratch/fuzz \
  bash "$root/scripts/fuzz.sh" "$smoke_seconds" >"$scratch/fuzz.log" 2>&1 &
fuzz_pid=$!

echo "-- malicious archives"
python3 "$here/malicious.py" "$invoke" 2>&1 | tee "$scratch/malicious.log"
count "$scratch/malicious.log" "the malicious-archive suite"

wait "$fuzz_pid"
fuzz_pid=""
cat "$scratch/fuzz.log"
targets=$(grep -cE '^FUZZ ' "$scratch/fuzz.log")
ok_targets=$(grep -cE '^FUZZ [a-z_]+ [0-9]+ ok$' "$scratch/fuzz.log")
if [ "$targets" -eq 0 ]; then
  failed=$((failed + 1))
else
  passed=$((passed + ok_targets))
  failed=$((failed + targets - ok_targets))
fi
echo "fuzz targets: $ok_targets of $targets ran clean; executions: $(awk '/^FUZZ / { printf "%s%s %s", sep, $2, $3; sep=", " }' "$scratch/fuzz.log")"

echo "-- fault injection"
preload=$scratch/no_exchange.so
if ! cc -shared -fPIC -O2 -o "$preload" "$here/no_exchange.c" -ldl 2>"$scratch/cc.log"; then
  cat "$scratch/cc.log"
  preload=""
fi
mkdir -p "$scratch/faults"
python3 "$here/faults.py" "$invoke" "$scratch/faults" $preload 2>&1 | tee "$scratch/faults.log"
count "$scratch/faults.log" "the fault injection"

echo "-- installers at once"
mkdir -p "$scratch/at_once"
python3 "$here/at_once.py" "$invoke" "$scratch/at_once" $preload 2>&1 | tee "$scratch/at_once.log"
count "$scratch/at_once.log" "the installers-at-once suite"

echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
