#!/usr/bin/env bash
# Benchmark (not a test): how fast penrift-invoke installs a package, fresh and over its previous
# copy, with its thread pool and with one thread, compared with bsdtar, unzip and a parallel
# copy of the unpacked tree (fresh) or `rm -rf` of the old tree then bsdtar (replacing) on the
# same package and disk, and how much memory it needs for a small and a large package and for
# 50,000 entries with one thread and with the pool.
#   bench-install.sh [OTHER_PENRIFT_INVOKE]   also times another build (an older one, say)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/deps.sh"
ensure_debian_packages build-essential cmake libarchive-tools unzip python3 time
cmake --preset linux >/dev/null -S "$root"
cmake --build "$root/build" --target penrift-invoke -j"$(nproc)" >/dev/null
source "$root/tests/lib/env.sh"
exec python3 "$root/scripts/bench/install.py" "$root/build/bin/penrift-invoke" "$@"
