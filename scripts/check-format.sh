#!/usr/bin/env bash
# Fails when a C++ source of the repository differs from what clang-format makes of it
# (.clang-format at the root), or when a new file breaks the naming rules (scripts/check-naming.py).
# With --fix, reformats the sources instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.c' '*.inl')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 32 clang-format -i
  exit 0
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 32 clang-format --dry-run --Werror 2>/tmp/check-format.$$; then
  grep -E '^[^ ]+:[0-9]+:[0-9]+: error' /tmp/check-format.$$ | cut -d: -f1 | sort -u | sed 's/^/  /'
  rm -f /tmp/check-format.$$
  echo "check-format: the files above differ from .clang-format (scripts/check-format.sh --fix)"
  exit 1
fi
rm -f /tmp/check-format.$$
echo "check-format: ${#files[@]} files match .clang-format"
python3 scripts/check-naming.py
