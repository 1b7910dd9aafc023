#!/usr/bin/env bash
# Runs the pool and coroutine-hop cases of core_bench twice: on the machine as it is, then with
# busy loops (three per CPU) beside it; prints each run's table and its ratios to the ping-pong.
# Usage: bench/core/run_pool_under_load.sh BUILD_DIR [REPETITIONS]
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR [REPETITIONS]}"
repetitions="${2:-5}"
bench="$build/bench/core/core_bench"
[[ -x "$bench" ]] || { echo "no $bench: build the core_bench target" >&2; exit 1; }

run() {
  echo "== $1 ($(uptime | sed 's/.*load average/load average/'))"
  "$bench" --benchmark_filter='BM_Pool|BM_Raw|BM_CondVar' --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true
  echo "== end of $1 ($(uptime | sed 's/.*load average/load average/'))"
}

run quiet

hogs=()
stop_hogs() {
  if ((${#hogs[@]})); then kill "${hogs[@]}" 2>/dev/null || true; fi
  hogs=()
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < 3 * $(nproc); ++i)); do
  (while :; do :; done) &
  hogs+=($!)
done
sleep 2
run "with $((3 * $(nproc))) busy loops"
