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
const peer = join(here, '..', '..', 'tests', 'canvas', 'crdt', 'peer', 'node_modules', 'yjs', 'dist', 'yjs.mjs')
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

// Many clients inserting one character each at the same spot, concurrently (the same update as
// BM_ManyClientsInsertAtOneSpot builds).
function manyClientsUpdate (clients) {
  const base = new Y.Doc()
  base.clientID = 1
  base.getMap('blocks').set('t', new Y.Text('ab'))
  const baseUpdate = Y.encodeStateAsUpdate(base)
  const baseVector = Y.encodeStateVector(base)
  const updates = [baseUpdate]
  for (let c = 0; c < clients; c++) {
    const doc = new Y.Doc()
    doc.clientID = 100 + c
    Y.applyUpdate(doc, baseUpdate)
    doc.getMap('blocks').get('t').insert(1, 'x')
    updates.push(Y.encodeStateAsUpdate(doc, baseVector))
  }
  return Y.mergeUpdates(updates)
}
const manyClients = {}
for (const clients of [5000, 20000]) {
  const many = manyClientsUpdate(clients)
  manyClients[clients] = measure(() => { const doc = new Y.Doc(); Y.applyUpdate(doc, many) }, 5)
  console.log(`yjs ${clients} clients inserting at one spot: ${manyClients[clients].toFixed(2)} ms`)
}

// A long concurrent history of three clients (map sets and text edits), decoded and printed as
// JSON: by yjs in process, by canvas_crdt_tool as a process whose start-up is measured apart.
function historyUpdate (iterations) {
  let seed = 7
  const rand = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x80000000 }
  const docs = [1, 2, 3].map(client => { const d = new Y.Doc(); d.clientID = client; return d })
  docs[0].getMap('blocks').set('t', new Y.Text())
  docs.slice(1).forEach(d => Y.applyUpdate(d, Y.encodeStateAsUpdate(docs[0])))
  for (let i = 0; i < iterations; i++) {
    const doc = docs[Math.floor(rand() * 3)]
    const blocks = doc.getMap('blocks')
    blocks.set(`k${Math.floor(rand() * 5000)}`, rand() < 0.5 ? i : `v${i}`)
    const text = blocks.get('t')
    if (rand() < 0.25 && text.length > 4) text.delete(Math.floor(rand() * (text.length - 3)), 2)
    else text.insert(Math.floor(rand() * (text.length + 1)), 'ab')
    if (rand() < 0.05) { const other = docs[Math.floor(rand() * 3)]; if (other !== doc) Y.applyUpdate(other, Y.encodeStateAsUpdate(doc, Y.encodeStateVector(other))) }
  }
  const all = new Y.Doc()
  docs.forEach(d => Y.applyUpdate(all, Y.encodeStateAsUpdate(d)))
  return Y.encodeStateAsUpdate(all)
}
function bigMapUpdate (keys) {
  const doc = new Y.Doc()
  doc.clientID = 1
  doc.transact(() => { const m = doc.getMap('blocks'); for (let i = 0; i < keys; i++) m.set(`key${i}`, i) })
  return Y.encodeStateAsUpdate(doc)
}
const decodeCases = [
  ['history of 22,000 iterations', historyUpdate(22000)],
  ['history of 100,000 iterations', historyUpdate(100000)],
  ['map of 200,000 keys', bigMapUpdate(200000)]
]
const yjsDecode = decodeCases.map(([, update]) => measure(() => {
  const doc = new Y.Doc()
  Y.applyUpdate(doc, update)
  return JSON.stringify({ blocks: doc.getMap('blocks').toJSON() })
}, 5))
decodeCases.forEach(([name, update], i) => console.log(`yjs decode + JSON, ${name} (${update.length} bytes): ${yjsDecode[i].toFixed(2)} ms`))
// CANVAS_BENCH_DUMP=<dir> keeps the decoded updates as base64 (the tool's input) for profiling and
// for comparing the tool's JSON across changes.
if (process.env.CANVAS_BENCH_DUMP) {
  decodeCases.forEach(([, update], i) => writeFileSync(join(process.env.CANVAS_BENCH_DUMP, `decode${i}.b64`), Buffer.from(update).toString('base64')))
  writeFileSync(join(process.env.CANVAS_BENCH_DUMP, 'canvas.b64'), Buffer.from(update).toString('base64'))
}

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
    `(like for like, one yjs transaction: ${(writesOneTransaction / oursWrites).toFixed(2)}x)`)
  for (const clients of [5000, 20000]) {
    const ours = median(`BM_ManyClientsInsertAtOneSpot/${clients}`)
    console.log(`ours ${clients} clients inserting at one spot: ${ours.toFixed(2)} ms -> ${(ours / manyClients[clients]).toFixed(2)} of yjs's time`)
  }

  // The decode tool beside this binary's build directory: build/tests/canvas/crdt/canvas_crdt_tool.
  // Rounds alternate yjs, our start-up and our runs, so that a busy machine weighs on both alike;
  // each ratio pairs one round's figures.
  const tool = join(dirname(binary), '..', '..', 'tests', 'canvas', 'crdt', 'canvas_crdt_tool')
  if (existsSync(tool)) {
    const spawn = (input) => {
      const begin = performance.now()
      const run = spawnSync(tool, ['json'], { input, encoding: 'utf8', maxBuffer: 1 << 28 })
      if (run.status !== 0) throw new Error(run.stderr)
      return performance.now() - begin
    }
    const inputs = decodeCases.map(([, update]) => Buffer.from(update).toString('base64'))
    const rounds = Number(process.env.CANVAS_BENCH_ROUNDS || 7)
    const figures = decodeCases.map(() => ({ yjs: [], ours: [], ratio: [] }))
    spawn('')
    for (let r = 0; r < rounds; r++) {
      decodeCases.forEach(([, update], i) => {
        const begin = performance.now()
        const doc = new Y.Doc()
        Y.applyUpdate(doc, update)
        JSON.stringify({ blocks: doc.getMap('blocks').toJSON() })
        const yjs = performance.now() - begin
        const start = spawn('')
        const ours = spawn(inputs[i]) - start
        figures[i].yjs.push(yjs)
        figures[i].ours.push(ours)
        figures[i].ratio.push(ours / yjs)
      })
    }
    const best = (list) => Math.min(...list)
    const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
    decodeCases.forEach(([name], i) => {
      const { yjs, ours, ratio } = figures[i]
      console.log(`ours decode + JSON, ${name}: ${best(ours).toFixed(1)} / ${median(ours).toFixed(1)} ms (best / median, start-up apart), ` +
        `yjs ${best(yjs).toFixed(1)} / ${median(yjs).toFixed(1)} ms -> ${best(ratio).toFixed(2)} / ${median(ratio).toFixed(2)} of yjs's time (${rounds} alternating rounds)`)
    })
  }
}
