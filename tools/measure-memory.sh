#!/usr/bin/env bash
# Resident memory of the running program, idle with its popup hidden, holding 10,000 history
# entries, on a private Xvfb. Usage: tools/measure-memory.sh [build folder]
set -euo pipefail
build=${1:-build}
data=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null; rm -rf "$data"' EXIT
app=; xvfb=

display_file=$data/display
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")" KESTREL_DATA_DIR=$data KESTREL_DEVICE_ID=measure QT_QPA_PLATFORM=xcb

# The first run creates the database; then 10,000 entries of mixed length go in directly.
"$build"/src/app/brindle >/dev/null 2>&1 & app=$!
for _ in $(seq 100); do [ -s "$data/brindle.db" ] && break; sleep 0.1; done
sleep 1; kill $app; wait $app || true
sqlite3 "$data/brindle.db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO clip_entries (id, hlc_physical, hlc_counter, hlc_node_id, type, content_hash, body_text, byte_size)
SELECT printf('%026d', i), 1700000000000 + i, 0, 'measure', 'text', printf('%064x', i),
       substr(replace(hex(randomblob(400)), '0', ' '), 1, 20 + (i * 37) % 700), 20 + (i * 37) % 700 FROM n;
SQL

"$build"/src/app/brindle >/dev/null 2>&1 & app=$!
sleep 8
rss_kb=$(awk '/VmRSS/ {print $2}' /proc/$app/status)
echo "idle resident memory with 10,000 entries: $((rss_kb / 1024)) MiB ($rss_kb kB)"
