#!/bin/sh
# brellowhost dump of a stopped process, read back by lldb.
#   dump_stopped_process.sh BRELLOWHOST OUT_DIR
set -eu
host="$1"
out="$2/stopped.dmp"
sleep 60 &
pid=$!
trap 'kill -9 $pid 2>/dev/null || true' EXIT
kill -STOP $pid
"$host" dump --pid $pid --tid $pid "$out"
lldb --batch --no-lldbinit -c "$out" -o "process status" 2>/dev/null | grep -q "Process $pid stopped"
# The process is let go as it was: still stopped, and alive.
grep -q '^State:.*T (stopped)' /proc/$pid/status
echo "dumped $pid"
