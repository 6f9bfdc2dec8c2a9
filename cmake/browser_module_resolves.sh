#!/bin/sh
# browser_module_resolves.sh NM PROGRAM MODULE
# Fails, naming them, when symbols the module needs are found neither in the
# program's exports nor in the libraries the module itself links: loading the
# module into that program would fail.
set -eu
nm=$1 program=$2 module=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$nm" -D --undefined-only "$module" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' | sort -u > "$tmp/wanted"
{
  "$nm" -D --defined-only "$program"
  for lib in $(ldd "$module" | awk '/=>/ { print $3 }'); do "$nm" -D --defined-only "$lib"; done
} | awk '{ sub(/@.*/, "", $NF); print $NF }' | sort -u > "$tmp/offered"
comm -23 "$tmp/wanted" "$tmp/offered" > "$tmp/missing"
if [ -s "$tmp/missing" ]; then
  echo "$(basename "$program") lacks what $(basename "$module") needs:" >&2
  cat "$tmp/missing" >&2
  exit 1
fi
