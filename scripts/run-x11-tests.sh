#!/usr/bin/env bash
# Runs the tests labelled x11 under a virtual X server (Xvfb with RandR at 96 DPI), once
# without and once with a compositing manager; the balloon tests also on a server without a
# 32-bit visual. Usage: scripts/run-x11-tests.sh [build dir]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build}"
ready=$(mktemp)
plain_ready=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 +extension RANDR -dpi 96 3>"$ready" 2>/dev/null &
server=$!
compositor=""
cleanup() {
  if [ -n "$compositor" ]; then kill "$compositor" 2>/dev/null || true; fi
  kill "$server" 2>/dev/null || true
  rm -f "$ready" "$plain_ready"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$ready" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$ready")"
echo "x11 tests on $DISPLAY"
# One at a time: the tests share the pointer, the keyboard focus and the layout.
status=0
ctest --test-dir "$build" --output-on-failure --timeout 120 -L x11 || status=1
# Layered windows on a server without a 32-bit visual (no Composite, as some VNC servers):
# the balloons are cut to their shape there.
Xvfb -displayfd 4 -nolisten tcp -screen 0 1280x1024x24 +extension RANDR -extension Composite -dpi 96 4>"$plain_ready" 2>/dev/null &
plain_server=$!
for _ in $(seq 50); do [ -s "$plain_ready" ] && break; sleep 0.1; done
echo "x11 balloon tests on :$(head -n1 "$plain_ready") without a 32-bit visual"
DISPLAY=":$(head -n1 "$plain_ready")" ctest --test-dir "$build" --output-on-failure --timeout 120 -L x11 -R "Balloon|CtrlGGoesToALine" || status=1
kill "$plain_server" 2>/dev/null || true
if command -v xcompmgr >/dev/null 2>&1; then
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
  sleep 0.5
  echo "x11 tests on $DISPLAY with a compositing manager"
  ctest --test-dir "$build" --output-on-failure --timeout 120 -L x11 || status=1
fi
exit "$status"
