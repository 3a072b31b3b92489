#!/usr/bin/env bash
# Benchmark (not a test): how the time of `--check` grows with the length of an installed
# copy's extension list, up to the largest manifest the installer reads (1 MiB): the host
# lists are parsed in time in proportion to their length, so each doubling of the list
# should about double the figure, never quadruple it.
#   bench-host-list.sh [OTHER_PENRIFT_INSTALLER]   also times another build (an older one, say)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/deps.sh"
ensure_debian_packages build-essential cmake python3
cmake --preset linux >/dev/null -S "$root"
cmake --build "$root/build" --target penrift-installer packages -j8 >/dev/null
source "$root/tests/lib/env.sh"
exec python3 "$root/scripts/bench/host_list.py" "$root/build/bin" "$@"
