#!/usr/bin/env bash
# Installs the dependencies, builds a Release tree and starts the application shell `zentrad`
# on the X display; any arguments are passed to it. Without a display it says so at once,
# before building, with the commands that start a virtual X server a screenshot tool can reach.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$root/build-release/vintrop/zentrad/zentrad"
if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<HINT
run: no X display (DISPLAY is not set). Start a virtual X server on display :99 and run there:
  Xvfb :99 -screen 0 1280x1024x24 +extension RANDR -nolisten tcp -noreset &
  DISPLAY=:99 $0
Any X client of that display can look at it, e.g. "xwd -root -display :99 > shot.xwd".
HINT
  exit 1
fi
"$root/scripts/install-deps.sh"
TESS_BUILD_DIR="$root/build-release" "$root/scripts/build.sh" Release -DTESS_BUILD_TESTS=OFF -DTESS_BUILD_BENCHMARKS=OFF
TESS_DISPLAY=x11 exec "$program" "$@"
