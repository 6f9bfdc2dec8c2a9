// The canvas schema against other clients' implementations, under node.
//   node interop.mjs <path to canvas_schema_tool>
// schema: a canvas built with our operations loads in yjs with nothing pending, every block and
//   element has its keys in the order other clients write them, and the canvas comes back
//   unchanged through yjs.
// z-order keys: random runs of appends (ours) and inserts (the fractional-indexing package, as
//   another client), some starting from legacy "a" + decimal keys; new keys are valid for the
//   package, sort after every key, and both sides agree on the order. CANVAS_SCHEMA_SEED=<n>
//   replays one run.
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { isDeepStrictEqual, inspect } from 'node:util'

const here = dirname(fileURLToPath(import.meta.url))
if (!existsSync(join(here, 'node_modules', 'yjs')) || !existsSync(join(here, 'node_modules', 'fractional-indexing'))) {
  console.log('canvas_schema_interop: node_modules missing in tests/canvas/schema/peer (run scripts/deps.sh); skipped')
  process.exit(0)
}
const Y = await import('yjs')
const { generateKeyBetween } = await import('fractional-indexing')

const toolPath = process.argv[2]
if (!toolPath || !existsSync(toolPath)) {
  console.error('usage: node interop.mjs <canvas_schema_tool>')
  process.exit(2)
}

let currentSeed = null
let checks = 0
function fail (message, details) {
  console.error(`FAIL: ${message}`)
  if (currentSeed !== null) console.error(`seed: ${currentSeed} (replay with CANVAS_SCHEMA_SEED=${currentSeed})`)
  if (details !== undefined) console.error(inspect(details, { depth: 12, maxArrayLength: 80 }))
  process.exit(1)
}
function check (condition, message, details) {
  checks++
  if (!condition) fail(message, details)
}

const tool = spawn(toolPath, [], { stdio: ['pipe', 'pipe', 'inherit'] })
const replies = createInterface({ input: tool.stdout })[Symbol.asyncIterator]()
async function ask (request) {
  tool.stdin.write(JSON.stringify(request) + '\n')
  const { value, done } = await replies.next()
  if (done) fail('tool ended early', request)
  const reply = JSON.parse(value)
  if (reply.error) fail(`tool: ${reply.error}`, request)
  return reply
}

const toBase64 = (bytes) => Buffer.from(bytes).toString('base64')
const fromBase64 = (text) => new Uint8Array(Buffer.from(text, 'base64'))
function loadYjs (b64) {
  const doc = new Y.Doc()
  Y.applyUpdate(doc, fromBase64(b64))
  check(doc.store.pendingStructs === null && doc.store.pendingDs === null, 'yjs left structs or deletions pending')
  return doc
}

// ------------------------------------------------------------------ schema
{
  const { update, ids } = await ask({ op: 'build' })
  const doc = loadYjs(update)
  const blocks = doc.getMap('blocks')
  const json = blocks.toJSON()
  const common = ['sys:id', 'sys:flavour', 'sys:version', 'sys:children']
  const order = {
    note: [...common, 'prop:xywh', 'prop:background', 'prop:title', 'prop:fontSize', 'prop:bold', 'prop:italic', 'prop:underline', 'prop:index', 'prop:rotate'],
    paragraph: [...common, 'prop:type', 'prop:collapsed', 'prop:text'],
    frame: [...common, 'prop:xywh', 'prop:index', 'prop:background', 'prop:title'],
    text: [...common, 'prop:xywh', 'prop:index', 'prop:lockedBySelf', 'prop:color', 'prop:fontFamily', 'prop:fontStyle', 'prop:fontWeight', 'prop:textAlign', 'prop:scale', 'prop:rotate', 'prop:hasMaxWidth'],
    card: [...common, 'prop:xywh', 'prop:index', 'prop:rotate', 'prop:itemId'],
    brush: ['type', 'id', 'index', 'seed', 'points', 'xywh', 'color', 'lineWidth', 'rotate'],
    connector: ['type', 'id', 'index', 'seed', 'mode', 'source', 'target', 'stroke', 'strokeWidth', 'strokeStyle', 'frontEndpointStyle', 'rearEndpointStyle', 'rough', 'roughness', 'text']
  }
  const keysOf = (value) => Object.keys(value)
  check(isDeepStrictEqual(keysOf(json['page-root']), [...common, 'prop:title']), 'page keys', json['page-root'])
  check(isDeepStrictEqual(keysOf(json['surface-root']), [...common, 'prop:elements']), 'surface keys', json['surface-root'])
  check(isDeepStrictEqual(json['page-root']['sys:children'], ['surface-root']), 'page children')
  check(json['page-root']['sys:version'] === 2 && json['surface-root']['sys:version'] === 5, 'page and surface versions')
  const holder = json['surface-root']['prop:elements']
  check(isDeepStrictEqual(keysOf(holder), ['type', 'value']) && holder.type === '$blocksuite:internal:native$', 'elements holder', holder)
  const elements = holder.value
  for (const [name, kind] of [['note', 'note'], ['noteCopy', 'note'], ['noteParagraph', 'paragraph'], ['textParagraph', 'paragraph'],
    ['frame', 'frame'], ['frameCopy', 'frame'], ['text', 'text'], ['textCopy', 'text'], ['card', 'card'], ['cardCopy', 'card']]) {
    check(isDeepStrictEqual(keysOf(json[ids[name]]), order[kind]), `${name} keys`, keysOf(json[ids[name]]))
  }
  for (const [name, kind] of [['stroke', 'brush'], ['connector', 'connector'], ['freeConnector', 'connector']]) {
    check(isDeepStrictEqual(keysOf(elements[ids[name]]), order[kind]), `${name} keys`, keysOf(elements[ids[name]]))
  }
  const note = json[ids.note]
  check(note['sys:flavour'] === 'affine:note' && note['sys:version'] === 1 && note['prop:fontSize'] === 14 && note['prop:rotate'] === 0, 'note values', note)
  check(note['prop:xywh'] === '[120.0,-40.0,220.0,140.0]' && note['prop:title'] === 'Title', 'note rect and title', note)
  check(note['sys:children'].length === 2 && json[note['sys:children'][0]]['prop:text'] === 'line one\nline two', 'note paragraphs', note)
  const text = json[ids.text]
  check(text['prop:fontStyle'] === 'italic' && text['prop:fontWeight'] === 700 && text['prop:fontFamily'] === 'blocksuite:surface:Inter', 'text style', text)
  check(json[ids.textParagraph]['prop:text'] === 'hello 🌍', 'text box paragraph')
  const edited = json[ids.edited]
  check(isDeepStrictEqual(edited['sys:children'].map(id => json[id]['prop:text']), ['x', 'a', 'y', 'b!', 'c']) &&
    edited['prop:title'] === 'After', 'edited note paragraphs and title', edited)
  check(json[ids.frame]['prop:xywh'] === '[1.0,2.0,300.0,200.0]' && json[ids.frame]['prop:background'] === '--affine-palette-shape-white', 'frame', json[ids.frame])
  check(json[ids.card]['prop:xywh'] === '[392.0,460.0,216.0,80.0]' && json[ids.card]['prop:itemId'] === '6F1C2D3E-0000-4000-8000-00000000000A', 'card', json[ids.card])
  check(isDeepStrictEqual(json[ids.doomed], {}), 'deleted note keeps an empty map', json[ids.doomed])
  check(!json['surface-root']['sys:children'].includes(ids.doomed), 'deleted note detached')
  const connector = elements[ids.connector]
  check(connector.text === 'label' && connector.roughness === 1.4 && connector.mode === 2 && connector.rearEndpointStyle === 'Arrow', 'connector', connector)
  check(isDeepStrictEqual(connector.target, { id: ids.card, side: 'left' }), 'connector target', connector.target)
  check(elements[ids.freeConnector].text === undefined && 'text' in elements[ids.freeConnector], 'unlabelled connector text is undefined')
  const stroke = elements[ids.stroke]
  check(isDeepStrictEqual(stroke.points, [[0, 4], [10.5, 7], [20, 0]]) && stroke.xywh === '[0.0,-4.0,20.0,7.0]', 'stroke', stroke)
  check(isDeepStrictEqual(stroke.color, { light: '--affine-palette-line-black', dark: '--affine-palette-line-white' }), 'stroke colour')
  check(isDeepStrictEqual(elements[ids.strokeCopy].points, stroke.points) && elements[ids.strokeCopy].seed === stroke.seed, 'stroke copy')
  check(elements[ids.connectorCopy].text === 'label', 'connector copy label')

  // Back through yjs: its own encoding of the document reads as the same canvas here, and our
  // encoding of that reads the same in yjs.
  const rewritten = toBase64(Y.encodeStateAsUpdate(doc))
  const ours = await ask({ op: 'project', update })
  const theirs = await ask({ op: 'project', update: rewritten })
  check(ours.items.length === 14, 'projected item count', ours.items.map(i => i.id))
  check(isDeepStrictEqual(ours, theirs), 'projection changed through yjs', { ours, theirs })
  const again = loadYjs((await ask({ op: 'roundtrip', update: rewritten })).update)
  check(isDeepStrictEqual(again.getMap('blocks').toJSON(), json), 'content changed through yjs and back')
}

// ------------------------------------------------------------------ z-order keys
function mulberry32 (seed) {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6D2B79F5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}
const isValid = (key) => { try { generateKeyBetween(key, null); return true } catch { return false } }
const textLess = (a, b) => (a < b ? -1 : a > b ? 1 : 0)

const seeds = process.env.CANVAS_SCHEMA_SEED ? [Number(process.env.CANVAS_SCHEMA_SEED)] : Array.from({ length: 150 }, (_, i) => i + 1)
for (const seed of seeds) {
  currentSeed = seed
  const random = mulberry32(seed)
  const int = (n) => Math.floor(random() * n)
  const keys = []
  if (seed % 2 === 0) for (let i = 0, n = int(25); i < n; i++) keys.push('a' + i) // a canvas from before the mend
  for (let step = 0; step < 40; step++) {
    const roll = random()
    if (roll < 0.45) {
      const split = int(keys.length + 1)
      const { key } = await ask({ op: 'next', blocks: keys.slice(0, split), elements: keys.slice(split) })
      check(isValid(key), 'new key is not valid for fractional-indexing', { key, keys })
      for (const other of keys) check(key > other, 'new key does not sort after an existing key', { key, other })
      const max = keys.reduce((m, k) => (m === null || k > m ? k : m), null)
      if (max === null || isValid(max)) check(key === generateKeyBetween(max, null), 'append differs from fractional-indexing', { key, max })
      keys.push(key)
    } else if (roll < 0.9) {
      const valid = keys.filter(isValid).sort(textLess)
      const i = int(valid.length + 1)
      const a = i === 0 ? null : valid[i - 1]
      const b = i === valid.length ? null : valid[i]
      if (a !== null && a === b) continue
      const theirs = generateKeyBetween(a, b)
      const { key } = await ask({ op: 'between', a, b })
      check(key === theirs, 'key between differs from fractional-indexing', { a, b, key, theirs })
      keys.push(theirs)
    } else {
      keys.push('a' + int(40)) // an old client still writing decimal keys
    }
  }
  const { order } = await ask({ op: 'order', keys })
  const drawn = order.map(i => keys[i])
  check(isDeepStrictEqual(drawn, [...keys].sort(textLess)), 'drawing order differs from text order', { drawn })
}
currentSeed = null

tool.stdin.end()
console.log(`canvas_schema_interop: ${checks} checks passed`)
