#!/usr/bin/env bash
# Fails when a tracked file refers to a folder beside the repository: a fresh clone in any folder
# must build and pass its tests with nothing next to it.
set -euo pipefail
cd "$(dirname "$0")/.."
if git grep -n -I -e '\.\./shared' -- ':!tools/check-self-contained.sh'; then
  echo "these lines refer to a folder outside the repository" >&2
  exit 1
fi
