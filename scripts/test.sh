#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release with warnings as errors (the build CI
# requires) and runs the whole test suite with ctest. The tests labelled x11 need a virtual X
# server: scripts/run-x11-tests.sh runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
# g++ 12 misreports -Wrestrict in inlined std::string concatenation at -O2/-O3; those warnings are
# printed but do not fail the build.
"$root/scripts/build.sh" Release "-DCMAKE_CXX_FLAGS=-Werror -Wno-error=restrict" -DCMAKE_C_FLAGS=-Werror
dir="${TESS_BUILD_DIR:-$root/build}"
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300 --label-exclude x11
