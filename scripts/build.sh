#!/usr/bin/env bash
# Configures and builds everything into build/ (ccache-backed, Ninja).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORREL_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root"          # a fresh clone elsewhere still hits the cache
export CCACHE_NOHASHDIR=1              # and so does another build folder (debug info names the first one)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quorrel-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
jobs="${QUORREL_JOBS:-$(nproc)}"
# QUORREL_CMAKE_ARGS is read the way a shell reads it, so a value in quotes stays one argument:
# QUORREL_CMAKE_ARGS="-DCMAKE_CXX_FLAGS='-fsanitize=address -fno-omit-frame-pointer'".
eval "cmake_args=(${QUORREL_CMAKE_ARGS:-})"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
fi
# Bare names are targets (./scripts/build.sh quorrel tst_appearance); a command line that spells out cmake --build's
# own options (--target, -- …) goes to it as it is.
targets=() options=() verbatim=""
for arg in "$@"; do
  case "$arg" in --target|-t|--) verbatim=1 ;; esac
  case "$arg" in -*) options+=("$arg") ;; *) targets+=("$arg") ;; esac
done
if [ -n "$verbatim" ]; then
  cmake --build "$build" -j "$jobs" "$@"
  exit
fi
if [ ${#targets[@]} -gt 0 ]; then options+=(--target "${targets[@]}"); fi
cmake --build "$build" -j "$jobs" "${options[@]}"
