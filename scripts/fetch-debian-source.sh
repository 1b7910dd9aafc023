#!/usr/bin/env bash
# Fetches and unpacks the Debian source of the version of a package that is installed, and prints
# the folder it is in. The system's apt setup is left alone: apt reads the system's own "deb"
# entries, turned into "deb-src" ones, with lists and caches of its own under the destination.
# An unpacked source already there is used as it is.
# Usage: scripts/fetch-debian-source.sh PACKAGE DESTINATION
set -euo pipefail
package="$1"
destination="$(mkdir -p "$2" && cd "$2" && pwd)"
read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$package")
upstream="${version#*:}"
upstream="${upstream%-*}"
unpacked="$destination/$source-$upstream"
if [ -d "$unpacked" ]; then
  echo "$unpacked"
  exit 0
fi

state="$destination/apt"
mkdir -p "$state/parts" "$state/lists/partial" "$state/cache/archives/partial"
shopt -s nullglob
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && sed -n 's/^deb\( \|\t\)/deb-src\1/p' "$list"
done >"$state/parts/system.list"
for sources in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*/Types: deb-src/' "$sources" >"$state/parts/$(basename "$sources")"
done
options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$state/parts"
  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o APT::Sandbox::User=root)
# A source entry that a mirror does not have fails the update, not the others: the source
# package tells whether its entry was there.
apt-get "${options[@]}" update -q >&2 || true
(cd "$destination" && apt-get "${options[@]}" source -q "$source=$version" >&2)
echo "$unpacked"
