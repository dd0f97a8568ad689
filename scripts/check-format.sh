#!/usr/bin/env bash
# Every C and C++ file git tracks is laid out as .clang-format says; names
# the files that are not (clang-format -i FILE mends one).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 77; }
bad=()
while IFS= read -r -d '' f; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files -z '*.cpp' '*.h' '*.c')
if ((${#bad[@]})); then
  printf 'not formatted: %s\n' "${bad[@]}"
  exit 1
fi
