#!/usr/bin/env bash
# Runs the Win32 layer's tests (the cross build in $1) under Wine, headless, in a Wine prefix of
# their own that is made here and removed at the end.
set -euo pipefail
build=${1:?usage: test-win.sh BUILD_DIR [CTEST_ARGS...]}
shift

prefix=$(mktemp -d "${TMPDIR:-/tmp}/brindle-wine.XXXXXX")
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko installers when the prefix is made: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Without a display Wine keeps its clipboard to itself, away from any X server of the machine.
unset DISPLAY WAYLAND_DISPLAY

stop() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap stop EXIT

# One server for the whole run, started apart from this shell's output so that ctest does not
# wait on it.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
cd "$build" && ctest --output-on-failure "$@"
