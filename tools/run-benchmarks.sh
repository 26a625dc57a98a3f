#!/usr/bin/env bash
# Runs every benchmark of bench/ and the scripted measures, printing their figures.
# Benchmarks that need an X server start their own Xvfb. Usage: tools/run-benchmarks.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for bench in "$build"/bench/*Bench; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.2
done
echo "== memory"
bash tools/measure-memory.sh "$build"
echo "== relay"
bash tools/measure-relay.sh "$build"
