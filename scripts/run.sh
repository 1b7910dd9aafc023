#!/usr/bin/env bash
# Installs the dependencies, builds a Release tree and starts the application shell `zentrad`
# on the X display; any arguments are passed to it. Without a display it says how to run it
# under a virtual X server instead of starting a program nobody can see.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
TESS_BUILD_DIR="$root/build-release" "$root/scripts/build.sh" Release -DTESS_BUILD_TESTS=OFF -DTESS_BUILD_BENCHMARKS=OFF
program="$root/build-release/vintrop/zentrad/zentrad"
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no X display (DISPLAY is not set). Under a virtual X server:" >&2
  echo "  xvfb-run -s \"-screen 0 1280x1024x24 +extension RANDR -dpi 96\" $program" >&2
  exit 1
fi
TESS_DISPLAY=x11 exec "$program" "$@"
