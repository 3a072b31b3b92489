#!/usr/bin/env bash
# The C and C++ sources as the repository's .clang-format writes them: one TAP line per file
# that differs, and one line for the whole check.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
bad=0
for source in "${sources[@]}"; do
  if ! clang-format --dry-run --Werror "$source" 2>/dev/null; then
    echo "not ok - $source is formatted as .clang-format asks (clang-format -i $source)"
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "ok - the ${#sources[@]} C and C++ sources are formatted as .clang-format asks"
exit "$bad"
