#!/bin/sh
# browser_module_imports.sh NM MODULE OUT DYNAMIC_LIST ARCHIVE...
# Writes a linker script naming, as EXTERN, each symbol the browser module leaves
# undefined that one of the archives defines. A program linked with it keeps those
# symbols even where it never calls them itself, so the module finds them all.
# DYNAMIC_LIST names what the program exports for the module: those symbols, and the
# ones both define (inline functions' statics, template members, type information),
# so that the module binds to the program's copy and there is one of each. Nothing
# else is exported: a program exporting all of its symbols carries their names in its
# dynamic symbol table, pages that the dynamic linker reads at every start.
set -eu
nm=$1 module=$2 out=$3 list=$4
shift 4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$nm" -D --undefined-only "$module" | awk '{ sub(/@.*/, "", $NF); print $NF }' | sort -u > "$tmp/wanted"
"$nm" -D --defined-only "$module" | awk '{ sub(/@.*/, "", $NF); print $NF }' | sort -u > "$tmp/own"
"$nm" --defined-only --extern-only "$@" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u > "$tmp/defined"
comm -12 "$tmp/wanted" "$tmp/defined" > "$tmp/imports"
{
  echo "/* Generated from $(basename "$module"): what it takes from the program that loads it. */"
  sed 's/^/EXTERN(/; s/$/)/' "$tmp/imports"
} > "$tmp/script"
{
  echo "/* Generated from $(basename "$module"): what the program that loads it exports. */"
  echo "{"
  comm -12 "$tmp/own" "$tmp/defined" | sort -u - "$tmp/imports" | sed 's/^/  /; s/$/;/'
  echo "};"
} > "$tmp/list"
mv "$tmp/script" "$out"
mv "$tmp/list" "$list"
