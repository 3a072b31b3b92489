#!/usr/bin/env bash
# Builds the fuzz targets (native/fuzz, clang + libFuzzer + ASan/UBSan) and runs each for a
# given time, all at once, after replaying the kept inputs of each (native/fuzz/seeds/<target>/:
# a handful of valid and hostile inputs, and every input that ever crashed the target).
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]      default: 300 seconds, every target
#
# Environment: PENRIFT_FUZZ_BUILD (default build/fuzz) for the build, PENRIFT_FUZZ_WORK
# (default build/fuzz-work) for the corpora, which grow from run to run, and the crash
# inputs. As root, the install target writes into a 512 MiB tmpfs of its own, so that a
# package that expands without end meets a full disk rather than filling this machine's.
#
# Prints two TAP lines per target, the replay ("ok - fuzz target T: N kept inputs run clean")
# and the run ("ok - fuzz target T: N executions, no crash"), or "not ok - ..." for a kept input
# that fails, a crash or a failed build, and exits non-zero when any target failed. Add each
# crash input to native/fuzz/seeds/<target>/ with the fix.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(manifest names entry_path install)
build=${PENRIFT_FUZZ_BUILD:-$root/build/fuzz}
work=${PENRIFT_FUZZ_WORK:-$root/build/fuzz-work}
kept=$root/native/fuzz/seeds

pids=()
mounted=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "building the fuzz targets in $build"
if ! { cmake -S "$root/native/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
       cmake --build "$build" -j"$(nproc)" >"$build.log" 2>&1; }; then
  tail -n 30 "$build.log"
  for t in "${targets[@]}"; do echo "not ok - fuzz target $t: the build failed"; done
  exit 1
fi

mkdir -p "$work"
install_tmp="$work/install-tmp"
mkdir -p "$install_tmp"
if [ "$(id -u)" -eq 0 ] && [ "${PENRIFT_FUZZ_TMPFS:-1}" != 0 ] &&
   mount -t tmpfs -o size=512m penrift-fuzz "$install_tmp" 2>/dev/null; then
  mounted=$install_tmp
fi

options() {  # per-target libFuzzer options
  case $1 in
    install) echo "-max_len=262144 -timeout=30 -dict=$root/native/fuzz/zip.dict" ;;
    *) echo "-max_len=4096 -timeout=10" ;;
  esac
}

run_target() {
  local t=$1 corpus="$work/corpus/$1" artifacts="$work/artifacts/$1" binary="$build/bin/$1_fuzz"
  local log="$work/$1.log"
  mkdir -p "$corpus" "$artifacts"
  local env_tmp=()
  [ "$t" = install ] && env_tmp=(env TMPDIR="$install_tmp")
  # Replay the kept inputs first: each must run clean, and there must be some.
  local inputs=("$kept/$t"/*)
  if [ ! -f "${inputs[0]}" ]; then
    echo "not ok - fuzz target $t: no kept inputs in $kept/$t"
    return
  fi
  if ! "${env_tmp[@]}" "$binary" $(options "$t") "${inputs[@]}" >"$log.kept" 2>&1; then
    tail -n 20 "$log.kept"
    echo "not ok - fuzz target $t: a kept input fails"
    return
  fi
  echo "ok - fuzz target $t: ${#inputs[@]} kept inputs run clean"
  local seeds=("$kept/$t")
  if [ "$t" = install ]; then
    (source "$root/tests/lib/env.sh" && python3 -m penrift_tests.hostile_packages "$work/seeds") &&
      seeds+=("$work/seeds")
  fi
  "${env_tmp[@]}" "$binary" $(options "$t") -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  local status=$?
  local runs
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' | tail -n 1)
  if [ $status -eq 0 ] && [ -n "$runs" ]; then
    echo "ok - fuzz target $t: $runs executions, no crash"
  else
    grep -E 'ERROR|SUMMARY|install_fuzz:|Test unit written' "$log" | head -n 8
    echo "not ok - fuzz target $t: crash after ${runs:-0} executions (log: $log)"
  fi
}

echo "fuzzing ${targets[*]} for ${seconds} s each"
results="$work/results"
for t in "${targets[@]}"; do
  run_target "$t" >"$results.$t" 2>&1 &
  pids+=($!)
done
wait "${pids[@]}"
pids=()
status=0
for t in "${targets[@]}"; do
  cat "$results.$t"
  grep -qE "^not ok - fuzz target $t:" "$results.$t" && status=1
  grep -qE "^ok - fuzz target $t: [0-9]+ executions" "$results.$t" || status=1
  rm -f "$results.$t"
done
exit $status
