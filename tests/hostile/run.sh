#!/usr/bin/env bash
# The hostile-input and fault layer: a short fuzzing smoke of every target, the malicious-
# archive suite and, as root, fault injection (full disk, unmovable previous copy, SIGKILL)
# and installers running at once over work and extensions folders that are not what they seem.
# Runs after the build in build/ (PENRIFT_BUILD_DIR to use another). Every malicious case,
# every fuzz target, every fault scenario and every concurrency case is one TAP line ("ok - ...",
# "not ok - ..."); the status is non-zero on any failure.
#   tests/hostile/run.sh [NAME...]   only these parts: fuzz, malicious, faults, at_once
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tests/lib/env.sh"
source "$root/tests/lib/parts.sh"
choose_parts "fuzz malicious faults at_once" "$@"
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

status=0
if [ ! -x "$invoke" ]; then
  echo "not ok - $invoke was built"
  exit 1
fi

if wanted fuzz; then
  echo "-- fuzzing smoke (${smoke_seconds} s per target, in parallel; built in $build/fuzz)"
  PENRIFT_FUZZ_BUILD=$build/fuzz PENRIFT_FUZZ_WORK=$scratch/fuzz \
    bash "$root/scripts/fuzz.sh" "$smoke_seconds" >"$scratch/fuzz.log" 2>&1 &
  fuzz_pid=$!
fi

if wanted malicious; then
  echo "-- malicious archives"
  python3 "$here/malicious.py" "$invoke" || status=1
fi

if [ -n "$fuzz_pid" ]; then
  wait "$fuzz_pid" || status=1
  fuzz_pid=""
  cat "$scratch/fuzz.log"
fi

preload=""
if wanted faults || wanted at_once; then
  preload=$scratch/no_exchange.so
  if ! cc -shared -fPIC -O2 -o "$preload" "$here/no_exchange.c" -ldl 2>"$scratch/cc.log"; then
    cat "$scratch/cc.log"
    preload=""
  fi
fi

if wanted faults; then
  echo "-- fault injection"
  mkdir -p "$scratch/faults"
  python3 "$here/faults.py" "$invoke" "$scratch/faults" $preload || status=1
fi

if wanted at_once; then
  echo "-- installers at once"
  mkdir -p "$scratch/at_once"
  python3 "$here/at_once.py" "$invoke" "$scratch/at_once" $preload || status=1
fi
exit "$status"
