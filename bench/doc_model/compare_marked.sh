#!/usr/bin/env bash
# Markdown import of the 1 MB corpus as a ratio to the npm "marked" parser on the
# same text (ratio < 1: faster than marked). The export is printed on its own:
# marked has no Markdown writer, so no ratio would compare like with like.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QUORREL_BUILD_DIR:-$root/build}"
bench="$build/bench/doc_model/bench_doc_model"
peer="$root/tests/documents/doc_model/peer"
[ -d "$peer/node_modules/marked" ] || (cd "$peer" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
corpus="$(mktemp --suffix=.md)"
trap 'rm -f "$corpus"' EXIT
"$bench" --write-corpus="$corpus"
marked_ms="$(node "$peer/marked_bench.mjs" "$corpus")"
json="$("$bench" --benchmark_filter='Markdown' --benchmark_format=json --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>/dev/null)"
python3 - "$marked_ms" <<PY
import json, sys
marked = float(sys.argv[1])
data = json.loads('''$json''')
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
    if "Export" in b["run_name"]:
        print(f'{b["run_name"]:<24} {ms:8.2f} ms   (no peer: marked writes no Markdown)')
    else:
        print(f'{b["run_name"]:<24} {ms:8.2f} ms   marked {marked:8.2f} ms   ratio {ms / marked:5.2f}')
PY
