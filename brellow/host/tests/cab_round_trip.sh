#!/bin/sh
# brellowhost cab of a file; cabextract tests the cabinet and gcab gives the file back.
#   cab_round_trip.sh BRELLOWHOST IN OUT_DIR
set -eu
host="$1"
in="$2"
out="$3/round_trip"
rm -rf "$out"
mkdir -p "$out/extracted"
"$host" cab "$in" "$out/packed.cab"
cabextract -q -t "$out/packed.cab" >/dev/null
gcab -x -C "$out/extracted" "$out/packed.cab"
cmp "$in" "$out/extracted/$(basename "$in")"
echo "packed $(stat -c %s "$in") into $(stat -c %s "$out/packed.cab")"
