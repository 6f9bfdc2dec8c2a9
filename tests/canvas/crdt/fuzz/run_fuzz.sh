#!/usr/bin/env bash
# Builds the canvas snapshot fuzz target with clang in its own build folder and runs it for a
# bounded time (seconds, default 60). Exits 0 when clang is not installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../.." && pwd)"
seconds="${1:-60}"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not installed: canvas fuzz run skipped"
  exit 0
fi
build="${QUORREL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQUORREL_CANVAS_FUZZ=ON -DQUORREL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target canvas_crdt_fuzz -j "${QUORREL_JOBS:-3}"
corpus="$build/canvas_fuzz_corpus"
mkdir -p "$corpus"
# Seeds: the checked-in updates written by the reference implementation and by this system.
cp -n "$root"/tests/canvas/crdt/fuzz/seeds/* "$corpus"/ 2>/dev/null || true
cd "$build"
"$build/tests/canvas/crdt/canvas_crdt_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
