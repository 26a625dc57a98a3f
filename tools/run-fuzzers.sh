#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, each until it has run for SECONDS_EACH or made FUZZ_RUNS
# executions, FUZZ_JOBS targets at a time, and prints executions per second and in all for each.
# Usage: [FUZZ_RUNS=N] [FUZZ_JOBS=N] tools/run-fuzzers.sh BUILD_DIR [SECONDS_EACH [TARGET...]]
# With no TARGET every fuzz_* program of the build runs. What a run finds stays in
# BUILD_DIR/fuzz/corpus/<target>; a crash, leak or timeout is written to BUILD_DIR/fuzz/.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
runs=${FUZZ_RUNS:--1}
jobs=${FUZZ_JOBS:-1}
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    names+=("${program##*/fuzz_}")
  done
fi

# One target's run; its log holds libFuzzer's output and, last, the result line.
run_one() {
  local name=$1 log="$build/fuzz/$1.log" found="$build/fuzz/corpus/$1"
  mkdir -p "$found"
  if "$build/fuzz/fuzz_$name" -runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz/$name-" "$found" "$source_dir/fuzz/corpus/$name" \
       >"$log" 2>&1; then
    echo "result: ok" >>"$log"
  else
    echo "result: FINDING (see $log)" >>"$log"
  fi
}

running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

failed=0
printf '%-20s %12s %14s %s\n' target execs/s executions result
for name in "${names[@]}"; do
  log="$build/fuzz/$name.log"
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  result=$(sed -n 's/^result: //p' "$log" | tail -1)
  [ "$result" = ok ] || failed=1
  printf '%-20s %12s %14s %s\n' "$name" "${rate:-?}" "${executed:-?}" "${result:-?}"
done
exit $failed
