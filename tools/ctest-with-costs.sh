#!/usr/bin/env bash
# Runs ctest in a build folder with the test costs of the last run of the same kind of build on
# this machine, so that a fresh clone also starts its longest tests first, and keeps this run's.
# Usage: tools/ctest-with-costs.sh BUILD_DIR KIND [CTEST_ARGS...]
set -uo pipefail
build=${1:?build folder}
kind=${2:?kind of build}
shift 2

costs_dir=${XDG_CACHE_HOME:-$HOME/.cache}/brindle-test-costs
kept=$costs_dir/$kind.txt
mine=$build/Testing/Temporary/CTestCostData.txt
mkdir -p "$costs_dir" "$build/Testing/Temporary"
if [ -f "$kept" ] && [ ! -f "$mine" ]; then
  cp "$kept" "$mine"
fi

(cd "$build" && ctest "$@")
status=$?
[ -f "$mine" ] && cp "$mine" "$kept.$$" && mv "$kept.$$" "$kept"
exit $status
