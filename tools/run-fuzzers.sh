#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a set time and prints executions per second and in
# all for each. Usage: tools/run-fuzzers.sh BUILD_DIR [SECONDS_EACH]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
failed=0
printf '%-20s %12s %14s %s\n' target execs/s executions result
for program in "$build"/fuzz/fuzz_*; do
  name=${program##*/fuzz_}
  found="$build/fuzz/corpus/$name"
  mkdir -p "$found"
  log="$build/fuzz/$name.log"
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/fuzz/" "$found" "$source_dir/fuzz/corpus/$name" >"$log" 2>&1; then
    result=ok
  else
    result="FINDING (see $log)"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-20s %12s %14s %s\n' "$name" "${rate:-?}" "${runs:-?}" "$result"
done
exit $failed
