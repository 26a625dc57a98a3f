#!/usr/bin/env bash
# Renders the popup with a realistic history, the settings page and every dialog to PNG files
# (default folder: screenshots/) on a private Xvfb with the xcb platform, as a desktop shows it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshots}
make build >/dev/null
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>/tmp/brindle-xvfb-display &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s /tmp/brindle-xvfb-display ] && break; sleep 0.1; done
export DISPLAY=":$(cat /tmp/brindle-xvfb-display)"
QT_QPA_PLATFORM=xcb build/tools/screenshots/popup_screenshots "$out"
# No session bus: the devices page's key stays in its temporary data folder.
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent QT_QPA_PLATFORM=xcb build/tools/screenshots/devices_screenshots "$out"
echo "screenshots in $out/"
