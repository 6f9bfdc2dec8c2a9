// Writes the canvases that other clients of the board schema would store, as the projection
// tests read them: node make_fixtures.mjs (from this folder) rewrites ../fixtures/*.b64.
import { writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import * as Y from 'yjs'

const here = dirname(fileURLToPath(import.meta.url))
const out = join(here, '..', 'fixtures')

function text (s) { return new Y.Text(s) }
function children (ids) { return Y.Array.from(ids) }
function block (blocks, id, props) {
  const map = new Y.Map()
  for (const [key, value] of Object.entries(props)) map.set(key, value)
  blocks.set(id, map)
  return map
}
function element (elements, id, props) {
  const map = new Y.Map()
  for (const [key, value] of Object.entries(props)) map.set(key, value)
  elements.set(id, map)
}
function save (name, doc) {
  writeFileSync(join(out, name + '.b64'), Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64') + '\n')
}

// A canvas as another client writes it: integral numbers, missing keys, legacy colours, odd rects.
{
  const doc = new Y.Doc()
  doc.clientID = 1001
  const blocks = doc.getMap('blocks')
  block(blocks, 'page-root', { 'sys:id': 'page-root', 'sys:flavour': 'affine:page', 'sys:version': 2, 'sys:children': children(['surface-root']), 'prop:title': text('') })
  const holder = new Y.Map()
  const elements = new Y.Map()
  block(blocks, 'surface-root', { 'sys:id': 'surface-root', 'sys:flavour': 'affine:surface', 'sys:version': 5, 'sys:children': children(['N1', 'N2']), 'prop:elements': holder })
  holder.set('type', '$blocksuite:internal:native$')
  holder.set('value', elements)

  block(blocks, 'N1', { 'sys:flavour': 'affine:note', 'prop:xywh': '[0,0,220,140]', 'prop:index': 'a1', 'prop:fontSize': 18, 'prop:scale': 2, 'prop:title': text(' Title '), 'sys:children': children(['P1', 'MISSING', 'P2', 42]), 'prop:background': '#FFF5AB', 'prop:bold': true })
  block(blocks, 'P1', { 'sys:flavour': 'affine:paragraph', 'prop:text': text('first') })
  block(blocks, 'P2', { 'sys:flavour': 'affine:paragraph' })
  block(blocks, 'N2', { 'sys:flavour': 'affine:note', 'prop:xywh': '[1,,2,3,4]', 'prop:index': 'a2', 'prop:scale': 2, 'prop:title': 'plain string title', 'prop:italic': 'yes' })
  block(blocks, 'N3', { 'sys:flavour': 'affine:note', 'prop:xywh': ' [1,2,3,4]', 'prop:index': 'a3', 'prop:fontSize': 14.5 })
  block(blocks, 'F1', { 'sys:flavour': 'affine:frame', 'prop:xywh': '[1, x, 2, 3, 4]', 'prop:index': 'a4', 'prop:title': text('Frame') })
  block(blocks, 'C1', { 'sys:flavour': 'quorrel:item-card', 'prop:xywh': '[10,20,500,500]', 'prop:index': 'a5', 'prop:itemId': '6F1C2D3E-0000-4000-8000-00000000000A' })
  block(blocks, 'C2', { 'sys:flavour': 'quorrel:item-card', 'prop:index': 'a5', 'prop:itemId': 'not-a-uuid' })
  block(blocks, 'T1', { 'sys:flavour': 'affine:edgeless-text', 'prop:xywh': '[5,6,7,8]', 'prop:index': 'a6', 'prop:fontWeight': 600, 'prop:scale': 1.5, 'sys:children': children(['TP1']), 'prop:fontStyle': 'italic' })
  block(blocks, 'TP1', { 'sys:flavour': 'affine:paragraph', 'prop:text': text('bold text') })
  block(blocks, 'T2', { 'sys:flavour': 'affine:edgeless-text', 'prop:index': 'a7', 'prop:fontWeight': 599, 'prop:text': text('own text'), 'prop:color': '#112233', 'prop:rotate': 45 })
  block(blocks, 'T3', { 'sys:flavour': 'affine:edgeless-text', 'prop:index': 'a8', 'prop:fontWeight': '700', 'sys:children': children(['TP3']), 'prop:text': text('') })
  block(blocks, 'TP3', { 'sys:flavour': 'affine:paragraph', 'prop:text': text('') })
  block(blocks, 'T4', { 'sys:flavour': 'affine:edgeless-text', 'prop:index': 'a9', 'prop:fontWeight': '700', 'prop:text': text('string weight') })
  block(blocks, 'Z1', { 'sys:flavour': 'affine:note', 'prop:index': 'a10' })
  block(blocks, 'U1', { 'sys:flavour': 'affine:unknown', 'prop:index': 'a0' })
  block(blocks, 'U2', { 'prop:index': 'a0' })
  blocks.set('U3', 'not a map')

  element(elements, 'E1', { type: 'shape', index: 'b1' })
  element(elements, 'E2', { type: 'text', index: 'b2', xywh: '[1,2,3,4]' })
  element(elements, 'E3', { type: 'brush', index: 'b3', xywh: '[100,50,10,4]', points: [[0, 0], [5, 'x'], [10, 4], [7], 'junk'], color: '#FF0000' })
  element(elements, 'E4', { type: 'brush', index: 'b4', points: [[1.5, 2]], color: { light: '#123456', dark: '#654321' }, lineWidth: 3 })
  element(elements, 'E5', { type: 'connector', index: 'b5', stroke: '#F9B950', source: { id: 'C1' }, target: { id: 'N1', side: 'left' }, mode: 1.9, text: text('label') })
  element(elements, 'E6', { type: 'connector', index: 'b6', source: { position: [3, 4.5] }, target: { position: [1] }, strokeWidth: 3 })
  element(elements, 'E7', { type: 'connector', index: 'b7', stroke: '#ABCDEF', source: {}, target: 'C1', mode: 'curve' })
  element(elements, 'E8', { index: 'b8' })
  element(elements, 'E9', { type: 'sparkle', index: 'b9' })
  element(elements, 'EA', { type: 'shape', index: 'a1', xywh: '[0,0,10,10]', shapeType: 'ellipse', fillColor: '#000000', strokeColor: '#FFFFFF', strokeWidth: 1, radius: 0.5, rotate: 90, filled: false })
  save('other-client', doc)
}

// A surface without "prop:elements", and one whose holder lacks "value".
for (const [name, withHolder] of [['no-elements', false], ['holder-without-value', true]]) {
  const doc = new Y.Doc()
  doc.clientID = 1002
  const blocks = doc.getMap('blocks')
  block(blocks, 'page-root', { 'sys:id': 'page-root', 'sys:flavour': 'affine:page', 'sys:version': 2, 'sys:children': children(['surface-root']), 'prop:title': text('') })
  const surface = block(blocks, 'surface-root', { 'sys:id': 'surface-root', 'sys:flavour': 'affine:surface', 'sys:version': 5, 'sys:children': children([]) })
  if (withHolder) {
    const holder = new Y.Map()
    surface.set('prop:elements', holder)
    holder.set('type', '$blocksuite:internal:native$')
  }
  save(name, doc)
}

// Two surfaces: the one whose id sorts first owns the elements.
{
  const doc = new Y.Doc()
  doc.clientID = 1003
  const blocks = doc.getMap('blocks')
  for (const [id, shapeID] of [['surface-b', 'S-B'], ['surface-a', 'S-A']]) {
    const holder = new Y.Map()
    const elements = new Y.Map()
    block(blocks, id, { 'sys:flavour': 'affine:surface', 'sys:children': children([]), 'prop:elements': holder })
    holder.set('type', '$blocksuite:internal:native$')
    holder.set('value', elements)
    element(elements, shapeID, { type: 'shape', index: 'a0' })
  }
  save('two-surfaces', doc)
}
console.log('fixtures written to', out)
