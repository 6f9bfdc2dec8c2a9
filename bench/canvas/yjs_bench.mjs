// Measures the reference implementation (yjs under node) on the canvas document's two hot paths
// and, given the path of bench_canvas_crdt, runs it on the same data and prints the ratios.
//   node bench/canvas/yjs_bench.mjs [build/bench/canvas/bench_canvas_crdt]
import { spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { performance } from 'node:perf_hooks'

const here = dirname(fileURLToPath(import.meta.url))
const peer = join(here, '..', '..', 'tests', 'canvas_crdt', 'peer', 'node_modules', 'yjs', 'dist', 'yjs.mjs')
if (!existsSync(peer)) {
  console.log('yjs not installed in tests/canvas/crdt/peer (run scripts/deps.sh)')
  process.exit(0)
}
const Y = await import(peer)

const BLOCKS = 10000
const EDITS = 10000
const KEYS = ['prop:xywh', 'prop:index', 'prop:color', 'prop:rotate', 'prop:scale',
  'prop:lockedBySelf', 'prop:hasMaxWidth', 'prop:edgeless', 'prop:background', 'sys:version']

function buildCanvas () {
  const doc = new Y.Doc()
  doc.clientID = 1
  const blocks = doc.getMap('blocks')
  for (let i = 0; i < BLOCKS; i++) {
    const id = `block${i}`
    const block = new Y.Map()
    blocks.set(id, block)
    block.set('sys:id', id)
    block.set('sys:flavour', 'affine:note')
    block.set('sys:version', 1)
    block.set('prop:xywh', `[${i % 100 * 320},${Math.floor(i / 100) * 140},300,120]`)
    block.set('prop:index', `a${i}`)
    block.set('sys:children', new Y.Array())
    const text = new Y.Text()
    block.set('prop:text', text)
    text.insert(0, `Block ${i} text with a few words in it`)
    if (i % 10 === 0) {
      text.delete(0, 5)
      text.insert(0, 'Edited')
    }
  }
  return Y.encodeStateAsUpdate(doc)
}

// Median time in ms of `runs` timed runs after warm-up.
function measure (fn, runs = 15) {
  for (let i = 0; i < 3; i++) fn()
  const times = []
  for (let i = 0; i < runs; i++) {
    const start = performance.now()
    fn()
    times.push(performance.now() - start)
  }
  times.sort((a, b) => a - b)
  return times[Math.floor(times.length / 2)]
}

const update = buildCanvas()
const load = measure(() => {
  const doc = new Y.Doc()
  Y.applyUpdate(doc, update)
  return Y.encodeStateAsUpdate(doc)
})

const edits = (oneTransaction) => () => {
  const doc = new Y.Doc()
  doc.clientID = 7
  const block = new Y.Map()
  doc.getMap('blocks').set('b', block)
  const text = new Y.Text()
  block.set('prop:text', text)
  const run = () => {
    for (let i = 0; i < EDITS; i++) {
      block.set(KEYS[i % 10], `[${i},${i},100,50]`)
      text.insert(0, 'a')
    }
  }
  if (oneTransaction) doc.transact(run)
  else run()
}
const writes = measure(edits(false))
const writesOneTransaction = measure(edits(true))

console.log(`yjs load+save canvas (${BLOCKS} blocks, ${update.length} bytes): ${load.toFixed(2)} ms`)
console.log(`yjs ${EDITS} map writes + text inserts: ${writes.toFixed(2)} ms (one transaction: ${writesOneTransaction.toFixed(2)} ms)`)

const binary = process.argv[2]
if (binary && existsSync(binary)) {
  const file = join(mkdtempSync(join(tmpdir(), 'canvas-bench-')), 'canvas.bin')
  writeFileSync(file, update)
  const result = spawnSync(binary, ['--benchmark_format=json', '--benchmark_repetitions=5',
    '--benchmark_report_aggregates_only=true'], { encoding: 'utf8', env: { ...process.env, CANVAS_BENCH_UPDATE: file } })
  if (result.status !== 0) {
    console.error(result.stderr)
    process.exit(1)
  }
  const report = JSON.parse(result.stdout)
  const median = (name) => {
    const row = report.benchmarks.find(b => b.run_name === name && b.aggregate_name === 'median')
    return row.real_time // ms (the benchmarks report in milliseconds)
  }
  const ours = median('BM_LoadAndSaveCanvas')
  const oursWrites = median('BM_SequentialMapWritesAndTextInserts')
  console.log(`ours load+save canvas: ${ours.toFixed(2)} ms -> ${(load / ours).toFixed(1)}x faster than yjs`)
  console.log(`ours ${EDITS} map writes + text inserts: ${oursWrites.toFixed(2)} ms -> ${(writes / oursWrites).toFixed(1)}x faster than yjs ` +
    `(${(writesOneTransaction / oursWrites).toFixed(1)}x against one yjs transaction)`)
}
