#!/bin/sh
# browser_module_imports.sh NM MODULE OUT ARCHIVE...
# Writes a linker script naming, as EXTERN, each symbol the browser module leaves
# undefined that one of the archives defines. A program linked with it keeps those
# symbols even where it never calls them itself, so the module finds them all.
set -eu
nm=$1 module=$2 out=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$nm" -D --undefined-only "$module" | awk '{ sub(/@.*/, "", $NF); print $NF }' | sort -u > "$tmp/wanted"
"$nm" --defined-only --extern-only "$@" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u > "$tmp/defined"
{
  echo "/* Generated from $(basename "$module"): what it takes from the program that loads it. */"
  comm -12 "$tmp/wanted" "$tmp/defined" | sed 's/^/EXTERN(/; s/$/)/'
} > "$tmp/script"
mv "$tmp/script" "$out"
