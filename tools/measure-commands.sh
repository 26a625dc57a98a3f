#!/usr/bin/env bash
# Wall time of `brindle list`, `brindle search` and `brindle add` beside a running program that
# holds 10,000 history entries, and of list and search read from the file with no program running:
# the median of 20 runs each. Usage: tools/measure-commands.sh [build folder]
set -euo pipefail
build=${1:-build}
brindle=$(realpath "$build/src/app/brindle")
data=$(mktemp -d)
trap 'kill $app 2>/dev/null; rm -rf "$data"' EXIT
app=
export KESTREL_DATA_DIR=$data KESTREL_DEVICE_ID=measure KESTREL_NO_CAPTURE=1 KESTREL_SYNC_PORT=0 \
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$data/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$data/no-bus
unset DISPLAY WAYLAND_DISPLAY

start() {
  "$brindle" >/dev/null 2>&1 & app=$!
  for _ in $(seq 100); do "$brindle" show >/dev/null 2>&1 && return; sleep 0.1; done
  echo "brindle did not start" >&2; exit 1
}
stop() { kill $app; wait $app || true; app=; }

# The first run creates the database; then 10,000 entries of mixed length go in directly. The
# search-index triggers need the program's own tokenizer, so they go first; the next start finds
# them missing, puts them back and rebuilds the indexes.
start; stop
sqlite3 "$data/brindle.db" <<'SQL'
DROP TRIGGER clip_fts_insert; DROP TRIGGER clip_fts_delete; DROP TRIGGER clip_fts_update;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, body_text, byte_size)
SELECT printf('%026d', i), 1700000000000 + i, 0, 'measure', 'text', printf('%064x', i),
       substr(replace(hex(randomblob(400)), '0', ' '), 1, 20 + (i * 37) % 700), 20 + (i * 37) % 700 FROM n;
SQL

# Prints the medians of 20 runs of the command given: wall time, and the processor time (user and
# system) of the command itself, which a machine busy with other work does not inflate.
median() {
  local walls=() cpus=() i line
  local TIMEFORMAT='%3R %3U %3S'
  for i in $(seq 20); do
    line=$( { time "$@" "$i" >/dev/null; } 2>&1 )
    read -r wall user sys <<<"$line"
    walls+=("$wall"); cpus+=("$(echo "$user + $sys" | bc)")
  done
  printf 'wall %s ms, processor %s ms\n' "$(mid "${walls[@]}")" "$(mid "${cpus[@]}")"
}
mid() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", (t[10] + t[11]) * 500 }'; }
list() { "$brindle" list; }
search_index() { "$brindle" search "AB1"; }
search_scan() { "$brindle" search "AB"; }
add() { "$brindle" add "measured text number $1"; }

start
for _ in $(seq 300); do grep -q "search index rebuilt" "$data"/*.log 2>/dev/null && break; sleep 0.1; done
echo "running, 10,000 entries:"
echo "  brindle list:                       $(median list)"
echo "  brindle search (full-text, 3 chars): $(median search_index)"
echo "  brindle search (scan, 2 chars):      $(median search_scan)"
echo "  brindle add:                        $(median add)"
stop
echo "not running, read from the file:"
echo "  brindle list:                       $(median list)"
echo "  brindle search (full-text, 3 chars): $(median search_index)"
