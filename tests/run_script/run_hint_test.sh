#!/usr/bin/env bash
# run.sh without a display stops at once, before it builds, and its command for a virtual X server
# is the README's (with -noreset, which the README explains). Usage: run_hint_test.sh <source root>
set -uo pipefail
root="$1"
hint=$(env -u DISPLAY "$root/scripts/run.sh" 2>&1)
status=$?
if [ "$status" -ne 1 ]; then
  echo "run.sh without a display ended with $status:"
  echo "$hint"
  exit 1
fi
server=$(grep -m1 '^ *Xvfb ' <<<"$hint" | sed 's/^ *//')
if [ -z "$server" ]; then
  echo "run.sh names no Xvfb command:"
  echo "$hint"
  exit 1
fi
if ! grep -qxF "    $server" "$root/README.md"; then
  echo "run.sh's server command is not the README's: $server"
  exit 1
fi
