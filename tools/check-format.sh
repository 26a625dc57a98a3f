#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format makes of it, and names
# the files. Run from anywhere; `tools/check-format.sh --fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz tools -name '*.cpp' -o -name '*.h')
command -v clang-format >/dev/null || { echo "clang-format is missing (tools/setup.sh installs it)" >&2; exit 1; }
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi

# One clang-format for all files: one per file took 100 s of a test run.
status=0
report=$(clang-format --dry-run -Werror "${files[@]}" 2>&1) || status=$?
[ $status -eq 0 ] && exit 0
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "$report" >&2
  exit 1
fi
echo "not formatted (run tools/check-format.sh --fix):" >&2
printf '  %s\n' "${unformatted[@]}" >&2
exit 1
