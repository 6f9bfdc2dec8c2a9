// Interop of the canvas CRDT with the reference implementation (yjs under node).
//   node interop.mjs <path to canvas_crdt_tool>
// yjs -> ours: documents built by yjs decode to the same content with our tool.
// ours -> yjs: updates our tool writes load in yjs with nothing pending and the same content.
// randomized: thousands of concurrent edits by three yjs clients, with our tool's local edits
// merged back into the history; CANVAS_CRDT_SEED=<n> replays one run.
import { spawnSync } from 'node:child_process'
import { existsSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { isDeepStrictEqual, inspect } from 'node:util'

const here = dirname(fileURLToPath(import.meta.url))
if (!existsSync(join(here, 'node_modules', 'yjs'))) {
  console.log('canvas_crdt_interop: node_modules missing in tests/canvas/crdt/peer (run scripts/deps.sh); skipped')
  process.exit(0)
}
const Y = await import('yjs')

const tool = process.argv[2]
if (!tool || !existsSync(tool)) {
  console.error('usage: node interop.mjs <canvas_crdt_tool>')
  process.exit(2)
}

const ROOTS = { blocks: 'map', arr: 'array', txt: 'text' }
const rootsArg = '--roots=' + Object.entries(ROOTS).map(([n, k]) => `${n}:${k}`).join(',')

let currentSeed = null
let checks = 0
function fail (message, details) {
  console.error(`FAIL: ${message}`)
  if (currentSeed !== null) console.error(`seed: ${currentSeed} (replay with CANVAS_CRDT_SEED=${currentSeed})`)
  if (details !== undefined) console.error(inspect(details, { depth: 12, maxArrayLength: 50, maxStringLength: 400 }))
  process.exit(1)
}

function runTool (args, input) {
  const result = spawnSync(tool, args, { input, encoding: 'utf8', maxBuffer: 1 << 28 })
  if (result.status !== 0) fail(`tool ${args.join(' ')} exited ${result.status}: ${result.stderr}`, { input: input.slice(0, 2000) })
  return result.stdout.trim()
}

const toBase64 = (bytes) => Buffer.from(bytes).toString('base64')
const fromBase64 = (text) => new Uint8Array(Buffer.from(text, 'base64'))

// Content as plain JSON values: bytes as arrays of numbers, -0 as 0, undefined dropped like JSON does.
function plain (value) {
  if (value instanceof Uint8Array) return Array.from(value)
  if (Array.isArray(value)) return value.map(v => (v === undefined ? null : plain(v)))
  if (value && typeof value === 'object') {
    const out = {}
    for (const [k, v] of Object.entries(value)) if (v !== undefined) out[k] = plain(v)
    return out
  }
  if (typeof value === 'number' && Object.is(value, -0)) return 0
  return value
}

function yjsContent (doc) {
  const out = {}
  const values = {
    blocks: doc.getMap('blocks').toJSON(),
    arr: doc.getArray('arr').toJSON(),
    txt: doc.getText('txt').toString()
  }
  for (const [name, value] of Object.entries(values)) {
    const p = plain(value)
    const empty = (Array.isArray(p) && p.length === 0) || p === '' || (typeof p === 'object' && Object.keys(p).length === 0)
    if (!empty) out[name] = p
  }
  return out
}

function loadYjs (update, gc = true) {
  const doc = new Y.Doc({ gc })
  Y.applyUpdate(doc, update)
  if (doc.store.pendingStructs !== null || doc.store.pendingDs !== null) {
    fail('yjs left structs or deletions pending', { pendingStructs: !!doc.store.pendingStructs, pendingDs: !!doc.store.pendingDs })
  }
  return doc
}

function oursContent (update) {
  return JSON.parse(runTool(['json', rootsArg], toBase64(update)))
}

function expectSame (label, ours, theirs, extra) {
  checks++
  if (!isDeepStrictEqual(ours, theirs) && process.env.CANVAS_CRDT_DUMP) {
    writeFileSync(process.env.CANVAS_CRDT_DUMP, JSON.stringify({ ours, yjs: theirs, ...extra }))
  }
  if (!isDeepStrictEqual(ours, theirs)) fail(`${label}: content differs`, { ours, yjs: theirs, ...extra })
}

// yjs -> ours, and ours -> yjs -> ours for the same document.
function checkYjsDocument (label, doc) {
  const update = Y.encodeStateAsUpdate(doc)
  const expected = yjsContent(doc)
  expectSame(`${label} (yjs -> ours)`, oursContent(update), expected)
  // Ours re-encodes; yjs must load that whole, and it must read back the same again.
  const reencoded = fromBase64(runTool(['reencode'], toBase64(update)))
  const back = loadYjs(reencoded)
  expectSame(`${label} (ours -> yjs)`, yjsContent(back), expected)
  expectSame(`${label} (yjs -> ours, re-encoded by yjs)`, oursContent(Y.encodeStateAsUpdate(back)), expected)
}

// Applies our tool's op script both with our tool and, as the expectation, with yjs.
function applyOurs (base, client, ops) {
  const out = JSON.parse(runTool(['apply', String(client), rootsArg], JSON.stringify({ update: base ? toBase64(base) : '', ops })))
  return { update: fromBase64(out.update), json: out.json }
}

function resolveYjs (doc, path) {
  let type = path[0] === 'arr' ? doc.getArray('arr') : path[0] === 'txt' ? doc.getText('txt') : doc.getMap(path[0])
  for (const step of path.slice(1)) type = typeof step === 'string' ? type.get(step) : type.get(step)
  return type
}

function applyYjs (doc, ops) {
  for (const op of ops) {
    const type = resolveYjs(doc, op.path)
    switch (op.op) {
      case 'mapSet': type.set(op.key, op.value); break
      case 'mapSetType': type.set(op.key, op.kind === 'text' ? new Y.Text() : op.kind === 'array' ? new Y.Array() : new Y.Map()); break
      case 'mapDelete': type.delete(op.key); break
      case 'textInsert': type.insert(op.offset, op.text); break
      case 'textDelete': type.delete(op.from, op.to - op.from); break
      case 'arrayAppend': type.push(op.values); break
      case 'arrayDelete': {
        // Our index counts plain elements only; find the matching yjs index.
        let seen = -1
        const items = type.toArray()
        for (let i = 0; i < items.length; i++) {
          if (!(items[i] instanceof Y.AbstractType) && ++seen === op.index) { type.delete(i, 1); break }
        }
        break
      }
      default: throw new Error(op.op)
    }
  }
}

function checkOurs (label, base, client, ops) {
  const { update, json } = applyOurs(base, client, ops)
  const expectedDoc = new Y.Doc()
  if (base) Y.applyUpdate(expectedDoc, base)
  applyYjs(expectedDoc, ops)
  const expected = yjsContent(expectedDoc)
  expectSame(`${label} (ours after local ops)`, json, expected, { ops, base: base ? toBase64(base) : '' })
  const loaded = loadYjs(update)
  expectSame(`${label} (ours -> yjs)`, yjsContent(loaded), expected, { ops })
  expectSame(`${label} (ours -> yjs -> ours)`, oursContent(Y.encodeStateAsUpdate(loaded)), expected, { ops })
  return update
}

// ---------------------------------------------------------------- scripted documents
function scripted () {
  for (const gc of [true, false]) {
    const doc = new Y.Doc({ gc })
    doc.clientID = 7
    const blocks = doc.getMap('blocks')
    const block = new Y.Map()
    blocks.set('b1', block)
    block.set('sys:flavour', 'affine:note')
    block.set('prop:xywh', '[0,0,100,50]')
    block.set('prop:index', 'a1')
    block.set('n', 1.5)
    block.set('big', 2 ** 40)
    block.set('neg', -12)
    block.set('obj', { a: [1, 2, { c: null }], b: true, s: 'ü😀' })
    block.set('bytes', new Uint8Array([0, 1, 255]))
    const text = new Y.Text()
    block.set('prop:text', text)
    text.insert(0, 'Hello world')
    text.insert(5, ',')
    text.delete(0, 1)
    text.insert(0, 'h')
    text.format(0, 5, { bold: true })
    text.insertEmbed(3, { image: 'x' })
    text.insert(text.length, ' 😀 emoji')
    const children = new Y.Array()
    block.set('sys:children', children)
    children.push(['a', 'b', 'c'])
    children.insert(1, [new Y.Map()])
    children.delete(2, 1)
    blocks.set('gone', 'x')
    blocks.delete('gone')
    blocks.set('twice', 1)
    blocks.set('twice', 2)
    const removed = new Y.Text('removed text')
    blocks.set('removed', removed)
    removed.insert(3, 'XYZ')
    blocks.delete('removed')
    // Keyless items of roots: every element of a root array and text must survive.
    doc.getArray('arr').push([1, 'two', { three: 3 }])
    doc.getArray('arr').insert(1, [new Y.Text('nested')])
    doc.getArray('arr').delete(0, 1)
    doc.getText('txt').insert(0, 'root text')
    doc.getText('txt').insert(4, ' level')
    checkYjsDocument(`scripted document (gc ${gc})`, doc)
  }

  // Concurrent edits by several clients, integrated in different orders.
  const peers = [11, 5, 42].map(client => { const d = new Y.Doc(); d.clientID = client; return d })
  const seed = new Y.Doc(); seed.clientID = 1
  seed.getMap('blocks').set('t', new Y.Text('base text'))
  seed.getMap('blocks').set('a', new Y.Array())
  const seedUpdate = Y.encodeStateAsUpdate(seed)
  peers.forEach(p => Y.applyUpdate(p, seedUpdate))
  peers.forEach((p, i) => {
    const t = p.getMap('blocks').get('t')
    t.insert(4, `[${i}]`)
    t.insert(0, `<${i}>`)
    t.delete(6, 2)
    p.getMap('blocks').get('a').insert(0, [`p${i}`])
    p.getMap('blocks').set('k', i)
    p.getArray('arr').push([i])
    p.getText('txt').insert(0, `c${i} `)
  })
  const updates = peers.map(p => Y.encodeStateAsUpdate(p))
  for (const order of [[0, 1, 2], [2, 1, 0], [1, 2, 0]]) {
    const doc = new Y.Doc()
    for (const i of order) Y.applyUpdate(doc, updates[i])
    checkYjsDocument(`concurrent clients in order ${order}`, doc)
  }

  // A run that a concurrent insert points into the middle of, merged again by yjs afterwards.
  {
    const mk = (client) => { const d = new Y.Doc(); d.clientID = client; return d }
    const sync = (from, to) => Y.applyUpdate(to, Y.encodeStateAsUpdate(from, Y.encodeStateVector(to)))
    const a = mk(1); const c = mk(2); const b = mk(3)
    const t = new Y.Text()
    a.getMap('blocks').set('t', t)
    t.insert(0, 'abc')
    sync(a, b); sync(a, c)
    t.insert(3, 'def')
    b.getMap('blocks').get('t').insert(3, 'Z')
    sync(a, c)
    c.getMap('blocks').get('t').insert(6, 'W')
    const all = mk(9)
    ;[a, b, c].forEach(d => sync(d, all))
    checkYjsDocument('insert into a merged run', all)
  }

  // ours -> yjs from an empty document, then on top of a yjs document.
  const build = [
    { op: 'mapSetType', path: ['blocks'], key: 'b1', kind: 'map' },
    { op: 'mapSet', path: ['blocks', 'b1'], key: 'sys:flavour', value: 'affine:note' },
    { op: 'mapSet', path: ['blocks', 'b1'], key: 'n', value: 2.5 },
    { op: 'mapSet', path: ['blocks', 'b1'], key: 'n', value: 3 },
    { op: 'mapSetType', path: ['blocks', 'b1'], key: 'prop:text', kind: 'text' },
    { op: 'textInsert', path: ['blocks', 'b1', 'prop:text'], offset: 0, text: 'héllo 😀' },
    { op: 'textInsert', path: ['blocks', 'b1', 'prop:text'], offset: 2, text: 'XY' },
    { op: 'textDelete', path: ['blocks', 'b1', 'prop:text'], from: 1, to: 3 },
    { op: 'mapSetType', path: ['blocks', 'b1'], key: 'sys:children', kind: 'array' },
    { op: 'arrayAppend', path: ['blocks', 'b1', 'sys:children'], values: ['a', 'b', 'c'] },
    { op: 'arrayDelete', path: ['blocks', 'b1', 'sys:children'], index: 1 },
    { op: 'arrayAppend', path: ['arr'], values: ['root', 'array'] },
    { op: 'mapSet', path: ['blocks'], key: 'gone', value: { x: [1, null, true] } },
    { op: 'mapDelete', path: ['blocks'], key: 'gone' }
  ]
  const ours = checkOurs('ours from empty', null, 3000000001, build)
  const doc = loadYjs(ours)
  doc.clientID = 99
  doc.getMap('blocks').get('b1').get('prop:text').insert(3, 'yjs')
  checkOurs('ours on top of yjs', Y.encodeStateAsUpdate(doc), 3000000001, [
    { op: 'textInsert', path: ['blocks', 'b1', 'prop:text'], offset: 4, text: '-' },
    { op: 'textDelete', path: ['blocks', 'b1', 'prop:text'], from: 0, to: 2 },
    { op: 'mapSet', path: ['blocks', 'b1'], key: 'sys:flavour', value: 'affine:text' }
  ])
}

// ---------------------------------------------------------------- randomized
function mulberry32 (a) {
  return () => {
    a |= 0; a = a + 0x6D2B79F5 | 0
    let t = Math.imul(a ^ a >>> 15, 1 | a)
    t = t + Math.imul(t ^ t >>> 7, 61 | t) ^ t
    return ((t ^ t >>> 14) >>> 0) / 4294967296
  }
}

function randomized (seed, edits) {
  currentSeed = seed
  const rand = mulberry32(seed)
  const int = (n) => Math.floor(rand() * n)
  const pick = (list) => list[int(list.length)]
  const chars = ['a', 'b', 'c', 'd', 'é', 'ß', '中', '😀', ' ', 'x']
  const word = () => Array.from({ length: 1 + int(4) }, () => pick(chars)).join('')
  const keys = ['k0', 'k1', 'k2', 'k3', 'k4', 'k5']
  const value = (depth = 0) => {
    switch (int(depth > 1 ? 6 : 8)) {
      case 0: return int(1000) - 500
      case 1: return (int(2000) - 1000) / 8
      case 2: return word()
      case 3: return rand() < 0.5
      case 4: return null
      case 5: return 0.1 * int(100)
      case 6: return [value(depth + 1), value(depth + 1)]
      default: return { [pick(keys)]: value(depth + 1), z: value(depth + 1) }
    }
  }

  const gc = rand() < 0.5
  const docs = [1, 2, 3].map(client => { const d = new Y.Doc({ gc }); d.clientID = client * 1000 + int(1000); return d })
  const texts = (doc) => {
    const out = [doc.getText('txt')]
    doc.getMap('blocks').forEach(v => { if (v instanceof Y.Text) out.push(v) })
    return out
  }
  const arrays = (doc) => {
    const out = [doc.getArray('arr')]
    doc.getMap('blocks').forEach(v => { if (v instanceof Y.Array) out.push(v) })
    return out
  }
  const maps = (doc) => {
    const out = [doc.getMap('blocks')]
    doc.getMap('blocks').forEach(v => { if (v instanceof Y.Map) out.push(v) })
    return out
  }
  const typing = new Map()
  const edit = (doc) => {
    const r = int(100)
    if (r < 12) {
      const m = pick(maps(doc))
      m.set(pick(keys), value())
    } else if (r < 18) {
      const kind = int(3)
      doc.getMap('blocks').set(pick(keys), kind === 0 ? new Y.Text(word()) : kind === 1 ? new Y.Array() : new Y.Map())
    } else if (r < 22) {
      pick(maps(doc)).delete(pick(keys))
    } else if (r < 55) {
      // Half the time a client keeps typing where it stopped, which yjs merges into long runs
      // that concurrent inserts of other clients then point into.
      const last = typing.get(doc)
      if (last && rand() < 0.5 && last.text.doc && last.at <= last.text.length) {
        const w = word()
        last.text.insert(last.at, w)
        last.at += w.length
      } else {
        const t = pick(texts(doc))
        const w = word()
        const at = int(t.length + 1)
        t.insert(at, w)
        typing.set(doc, { text: t, at: at + w.length })
      }
    } else if (r < 70) {
      const t = pick(texts(doc))
      if (t.length > 0) { const at = int(t.length); t.delete(at, 1 + int(Math.min(4, t.length - at))) }
    } else if (r < 73) {
      const t = pick(texts(doc))
      if (t.length > 0) { const at = int(t.length); t.format(at, 1 + int(t.length - at), { bold: rand() < 0.7 ? true : null }) }
    } else if (r < 88) {
      const a = pick(arrays(doc))
      a.insert(int(a.length + 1), rand() < 0.1 ? [new Y.Map()] : [value(), value()].slice(0, 1 + int(2)))
    } else {
      const a = pick(arrays(doc))
      if (a.length > 0) { const at = int(a.length); a.delete(at, 1 + int(Math.min(2, a.length - at))) }
    }
  }
  const sync = (from, to) => Y.applyUpdate(to, Y.encodeStateAsUpdate(from, Y.encodeStateVector(to)))
  const merged = () => {
    const doc = new Y.Doc({ gc })
    docs.forEach(d => Y.applyUpdate(doc, Y.encodeStateAsUpdate(d)))
    return doc
  }

  // Local edits of our tool, aimed at what it can address by path; each is also applied to the
  // shadow yjs document so that the next one sees current lengths.
  const oursOps = (doc) => {
    const ops = []
    const blocks = doc.getMap('blocks')
    for (let n = 0; n < 12; n++) {
      const key = pick(keys)
      const target = blocks.get(key)
      const r = int(10)
      let op = null
      if (r < 2) op = { op: 'mapSet', path: ['blocks'], key, value: value() }
      else if (r < 3) op = { op: 'mapSetType', path: ['blocks'], key, kind: pick(['map', 'array', 'text']) }
      else if (r < 4) op = { op: 'mapDelete', path: ['blocks'], key }
      else if (target instanceof Y.Text) {
        const len = target.length
        if (r < 7 || len === 0) op = { op: 'textInsert', path: ['blocks', key], offset: int(len + 1), text: word() }
        else { const from = int(len); op = { op: 'textDelete', path: ['blocks', key], from, to: from + 1 + int(Math.min(3, len - from)) } }
      } else if (target instanceof Y.Array) {
        const plainCount = target.toArray().filter(v => !(v instanceof Y.AbstractType)).length
        if (r < 7 || plainCount === 0) op = { op: 'arrayAppend', path: ['blocks', key], values: [word(), word()].slice(0, 1 + int(2)) }
        else op = { op: 'arrayDelete', path: ['blocks', key], index: int(plainCount) }
      } else if (target instanceof Y.Map) {
        op = { op: 'mapSet', path: ['blocks', key], key: pick(keys), value: value() }
      }
      if (op) { applyYjs(doc, [op]); ops.push(op) }
    }
    return ops
  }

  const checkpoints = 10
  let oursClient = 4000000000
  for (let i = 1; i <= edits; i++) {
    edit(pick(docs))
    if (rand() < 0.08) { const a = pick(docs); const b = pick(docs); if (a !== b) sync(a, b) }
    if (i % Math.floor(edits / checkpoints) === 0) {
      const doc = merged()
      const update = Y.encodeStateAsUpdate(doc)
      expectSame(`random step ${i} (yjs -> ours)`, oursContent(update), yjsContent(doc))
      // Our local edits on the merged state, then fed back into one client's history.
      const shadow = loadYjs(update, gc)
      const ops = oursOps(shadow)
      const ours = checkOurs(`random step ${i}`, update, oursClient++, ops)
      Y.applyUpdate(pick(docs), ours)
    }
  }
  docs.forEach(a => docs.forEach(b => { if (a !== b) sync(a, b) }))
  const final = merged()
  checkYjsDocument(`random final (seed ${seed})`, final)
  currentSeed = null
}

// ---------------------------------------------------------------- anchoring
// An insert made by our tool at every offset of a text with deletions, formats and embeds carries
// the anchors a yjs insert there carries, and converges with a concurrent yjs insert whichever
// arrives first.
function anchoring (seed, documents) {
  currentSeed = seed
  const rand = mulberry32(seed)
  const int = (n) => Math.floor(rand() * n)
  const idOf = (id) => (id ? [id.client, id.clock] : null)
  const OURS = 4100000000
  for (let d = 0; d < documents; d++) {
    const gc = rand() < 0.5
    const writers = [3, 9].map(client => { const doc = new Y.Doc({ gc }); doc.clientID = client; return doc })
    writers[0].getMap('blocks').set('t', new Y.Text())
    Y.applyUpdate(writers[1], Y.encodeStateAsUpdate(writers[0]))
    for (let n = 0, edits = 4 + int(14); n < edits; n++) {
      const doc = writers[int(2)]
      const t = doc.getMap('blocks').get('t')
      const r = int(10)
      if (r < 4 || t.length === 0) t.insert(int(t.length + 1), ['x', 'QF', 'abc', 'é😀'][int(4)], rand() < 0.2 ? { bold: true } : undefined)
      else if (r < 6) { const at = int(t.length); t.delete(at, 1 + int(Math.min(3, t.length - at))) }
      else if (r < 8) { const at = int(t.length); t.format(at, 1 + int(t.length - at), { [rand() < 0.5 ? 'bold' : 'italic']: rand() < 0.7 ? true : null }) }
      else t.insertEmbed(int(t.length + 1), { image: 'i' + n })
      if (rand() < 0.3) { const [a, b] = rand() < 0.5 ? writers : [...writers].reverse(); Y.applyUpdate(b, Y.encodeStateAsUpdate(a, Y.encodeStateVector(b))) }
    }
    const merged = new Y.Doc({ gc })
    writers.forEach(w => Y.applyUpdate(merged, Y.encodeStateAsUpdate(w)))
    const base = Y.encodeStateAsUpdate(merged)
    const ours = JSON.parse(runTool(['insert-each', String(OURS)], JSON.stringify({ update: toBase64(base), path: ['blocks', 't'], text: '_' })))
    const length = merged.getMap('blocks').get('t').length
    if (ours.length !== length + 1) fail('insert-each: one insert per offset', { ours: ours.length, length })
    ours.forEach((insert, offset) => {
      const expected = new Y.Doc({ gc })
      expected.clientID = OURS
      Y.applyUpdate(expected, base)
      expected.getMap('blocks').get('t').insert(offset, '_')
      const item = expected.store.clients.get(OURS)[0]
      checks++
      const anchors = { origin: insert.origin, rightOrigin: insert.rightOrigin }
      const theirs = { origin: idOf(item.origin), rightOrigin: idOf(item.rightOrigin) }
      if (!isDeepStrictEqual(anchors, theirs)) fail(`insert at offset ${offset}: anchors differ`, { ours: anchors, yjs: theirs, base: toBase64(base) })

      // A concurrent yjs insert elsewhere (or at the same offset), delivered both ways round.
      const peer = new Y.Doc({ gc })
      peer.clientID = 7
      Y.applyUpdate(peer, base)
      peer.getMap('blocks').get('t').insert(rand() < 0.3 ? offset : int(length + 1), 'Y')
      const theirUpdate = Y.encodeStateAsUpdate(peer)
      const ourUpdate = fromBase64(insert.update)
      const deliver = (first, second) => { const doc = new Y.Doc({ gc }); Y.applyUpdate(doc, first); Y.applyUpdate(doc, second); return doc }
      const one = deliver(ourUpdate, theirUpdate)
      const other = deliver(theirUpdate, ourUpdate)
      const delta = (doc) => doc.getMap('blocks').get('t').toDelta()
      checks++
      if (!isDeepStrictEqual(delta(one), delta(other))) fail(`insert at offset ${offset}: delivery orders diverge`, { ours: delta(one), yjs: delta(other), base: toBase64(base) })
      expectSame(`insert at offset ${offset} (merged, yjs -> ours)`, oursContent(Y.encodeStateAsUpdate(one)), yjsContent(one))
    })
  }
  currentSeed = null
}

// ---------------------------------------------------------------- collection
// A note recommitted many times by delete-all-and-insert saves about as small as yjs saves it.
function collection () {
  const note = 'n'.repeat(1990)
  const ops = [{ op: 'mapSetType', path: ['blocks'], key: 'note', kind: 'text' }]
  for (let i = 0; i < 200; i++) {
    const text = `${String(i).padStart(10, '0')}${note}`
    if (i > 0) ops.push({ op: 'textDelete', path: ['blocks', 'note'], from: 0, to: text.length })
    ops.push({ op: 'textInsert', path: ['blocks', 'note'], offset: 0, text })
  }
  const ours = checkOurs('recommitted note', null, 3000000002, ops)
  const theirs = new Y.Doc()
  applyYjs(theirs, ops)
  const reference = Y.encodeStateAsUpdate(theirs).length
  if (process.env.CANVAS_CRDT_VERBOSE) console.log(`recommitted note: ours ${ours.length} bytes, yjs ${reference} bytes`)
  checks++
  if (ours.length > 2 * reference) fail('recommitted note: saved update grows with deleted text', { ours: ours.length, yjs: reference })
}

// ---------------------------------------------------------------- orphans
// One client deletes a nested map while another writes into it: a key, a text inside it, and a map
// inside that. Merged without a document (as a relay or the server merges) the writes name a parent
// that is collected or deleted; yjs reads them as deleted content of their length, and so must we.
function orphans () {
  const mk = (client, gc) => { const d = new Y.Doc({ gc }); d.clientID = client; return d }
  for (const gc of [true, false]) {
    const a = mk(1, gc)
    const m = new Y.Map()
    a.getMap('blocks').set('m', m)
    m.set('x', 1)
    m.set('t', new Y.Text('abc'))
    const inner = new Y.Map()
    m.set('inner', inner)
    inner.set('y', 2)
    a.getMap('blocks').set('kept', 'stays')
    const b = mk(2, gc)
    Y.applyUpdate(b, Y.encodeStateAsUpdate(a))
    const base = Y.encodeStateVector(b)
    a.getMap('blocks').delete('m')
    const bm = b.getMap('blocks').get('m')
    bm.set('k', 'orphan')
    bm.get('t').insert(1, 'XY')
    bm.get('inner').set('z', 3)
    b.getMap('blocks').set('after', 'live')
    const fromA = Y.encodeStateAsUpdate(a)
    const fromB = Y.encodeStateAsUpdate(b)
    const onlyB = Y.encodeStateAsUpdate(b, base)
    for (const loadGc of [true, false]) {
      for (const [label, parts] of [['whole states', [fromA, fromB]], ['whole state and change', [fromA, onlyB]], ['change first', [onlyB, fromA]]]) {
        const tag = `orphans (writers gc ${gc}, reader gc ${loadGc}, ${label})`
        // Merged without a document.
        const merged = Y.mergeUpdates(parts)
        const expected = yjsContent(loadYjs(merged, loadGc))
        expectSame(`${tag} merged (yjs -> ours)`, oursContent(merged), expected)
        const reencoded = fromBase64(runTool(['reencode'], toBase64(merged)))
        expectSame(`${tag} merged (ours -> yjs)`, yjsContent(loadYjs(reencoded, loadGc)), expected)
        // Applied to a document, in both orders.
        for (const order of [parts, [...parts].reverse()]) {
          const doc = new Y.Doc({ gc: loadGc })
          order.forEach(u => Y.applyUpdate(doc, u))
          expectSame(`${tag} applied`, yjsContent(doc), expected)
          checkYjsDocument(`${tag} applied`, doc)
        }
      }
    }
  }
}

scripted()
orphans()
collection()
anchoring(Number(process.env.CANVAS_CRDT_SEED || 11), 12)
const fixed = process.env.CANVAS_CRDT_SEED
const seeds = fixed ? [Number(fixed)] : [1, 2, (Date.now() ^ (Math.random() * 0x7fffffff)) >>> 0]
for (const seed of seeds) randomized(seed, Number(process.env.CANVAS_CRDT_EDITS || 3000))
console.log(`canvas_crdt_interop: ${checks} content checks passed (seeds ${seeds.join(', ')})`)
