#!/usr/bin/env bash
# Installs the dependencies, builds a Release tree and runs the main program that exists so far.
# Until the application shell lands this is vornhost, the foundation's host tool: it lists its
# commands, then any arguments given here are passed to it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
TESS_BUILD_DIR="$root/build-release" "$root/scripts/build.sh" Release -DTESS_BUILD_TESTS=OFF -DTESS_BUILD_BENCHMARKS=OFF
host="$root/build-release/vorn/core/host/vornhost"
if [ -x "$host" ]; then
  exec "$host" "$@"
fi
echo "run: no program is built yet"
