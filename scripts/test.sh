#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite with ctest. The
# tests labelled x11 need a virtual X server: scripts/run-x11-tests.sh runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" Debug
dir="${TESS_BUILD_DIR:-$root/build}"
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300 --label-exclude x11
