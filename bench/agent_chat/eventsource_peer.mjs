// Reads the same stream bytes in the same chunks with the npm eventsource-parser
// and prints the milliseconds of each pass and their mean. Each event's data is parsed as JSON,
// as the chat's own reader does.
// Usage: node eventsource_peer.mjs <peer dir with node_modules> <stream file> <chunk sizes file> <passes>
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [peerDir, streamFile, chunkFile, passesText] = process.argv.slice(2);
const { createParser } = await import(pathToFileURL(join(peerDir, 'node_modules/eventsource-parser/dist/index.js')));
const bytes = readFileSync(streamFile);
const sizes = readFileSync(chunkFile, 'utf8').trim().split(/\s+/).map(Number);
const decoder = new TextDecoder();
const chunks = [];
for (let at = 0, i = 0; at < bytes.length; i = (i + 1) % sizes.length) {
  chunks.push(bytes.subarray(at, at + sizes[i]));
  at += sizes[i];
}

function pass() {
  let events = 0;
  const parser = createParser({ onEvent(e) { JSON.parse(e.data); events++; } });
  const dec = new TextDecoder();
  for (const c of chunks) parser.feed(dec.decode(c, { stream: true }));
  parser.feed(dec.decode());
  return events;
}

const passes = Number(passesText) || 20;
pass(); pass(); // warm-up
const times = [];
let events = 0;
for (let i = 0; i < passes; i++) {
  const start = process.hrtime.bigint();
  events = pass();
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
console.log(JSON.stringify({ msPerPass: times.reduce((a, b) => a + b, 0) / passes, times, events }));
