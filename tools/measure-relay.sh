#!/usr/bin/env bash
# Throughput of brindle-relay against a direct WebSocket on loopback, and its resident memory
# idle, with 1,000 registered signalling connections and with 50 joins that carry data.
# Usage: tools/measure-relay.sh [build folder]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
relay=; load=
trap 'kill $load $relay 2>/dev/null; rm -rf "$work"' EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  echo "throughput: tp-a tp-b"
  for i in $(seq 0 2 999); do echo "idle$i: idle-$i idle-$((i + 1))"; done
  for i in $(seq 0 49); do echo "join$i: join-$i-a join-$i-b"; done
} > "$work/groups"

"$build"/src/relay/brindle-relay --port "$port" --groups "$work/groups" >"$work/relay.log" 2>&1 &
relay=$!
for _ in $(seq 50); do grep -q listening "$work/relay.log" && break; sleep 0.1; done
rss() { awk '/VmRSS/ {printf "%.1f MiB", $2 / 1024}' /proc/$relay/status; }
echo "relay idle: $(rss)"

"$build"/tools/relayload/relay_load throughput "$port" 50

for load_kind in "idle 1000" "joins 50"; do
  set -- $load_kind
  "$build"/tools/relayload/relay_load "$1" "$port" "$2" >"$work/load.out" 2>&1 &
  load=$!
  for _ in $(seq 600); do grep -q ready "$work/load.out" && break; sleep 0.1; done
  sleep 2
  echo "relay with $2 $1: $(rss)"
  kill $load; wait $load 2>/dev/null || true; load=
  sleep 1
done
echo "relay after the loads left: $(rss)"
