#!/usr/bin/env bash
# Builds the document-model fuzz targets with clang's libFuzzer (plus address and
# undefined-behaviour checks) and runs each for a bounded time.
#   tests/documents/doc_model/fuzz/run_fuzz.sh [seconds-per-target]   (default 60)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../../.." && pwd)"
secs="${1:-60}"
out="${FUZZ_OUT:-/tmp/quorrel-doc-fuzz}"
mkdir -p "$out"
core="$root/src/core"
sources=( $(find "$core/Documents" -name '*.cpp') "$core/Support/NativeJSONValue.cpp" "$core/Support/JsonNumber.cpp"
          "$core/Support/Json.cpp" "$core/Support/IsoDate.cpp" "$core/Support/TextUtil.cpp" )
flags=(-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -I"$core" $(pkg-config --cflags Qt6Core Qt6Gui))
libs=($(pkg-config --libs Qt6Core Qt6Gui))
for target in fuzz_markdown fuzz_html_table; do
  clang++ "${flags[@]}" "$here/$target.cpp" "${sources[@]}" "${libs[@]}" -o "$out/$target"
  mkdir -p "$out/corpus-$target"
  echo "[fuzz] $target for ${secs}s, log in $out/$target.log"
  QT_QPA_PLATFORM=offscreen "$out/$target" -max_total_time="$secs" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$out/$target-" "$out/corpus-$target" >"$out/$target.log" 2>&1 \
    || { tail -n 40 "$out/$target.log"; exit 1; }
  grep -E '^Done' "$out/$target.log" || true
done
