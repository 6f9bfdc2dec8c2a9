// Reads the same stream bytes in the same chunks with the npm eventsource-parser
// and prints the milliseconds of each pass. Each event's data is parsed as JSON,
// as the chat's own reader does.
// Usage: node eventsource_peer.mjs <peer dir with node_modules> <stream file> <chunk sizes file> <warm-up passes>
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import readline from 'node:readline';

const [peerDir, streamFile, chunkFile, warmUpText] = process.argv.slice(2);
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

// Warm-up passes first, then for each line on stdin holding a number n, n timed
// passes, written as one line {"times": [ms, ...], "events": n}; the process ends
// with its stdin. One process serves every turn, as our reader runs in one process.
const warmUp = Number(warmUpText) || 0;
let events = 0;
for (let i = 0; i < warmUp; i++) events = pass();
const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  const passes = Number(line);
  const times = [];
  for (let i = 0; i < passes; i++) {
    const start = process.hrtime.bigint();
    events = pass();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  process.stdout.write(JSON.stringify({ times, events }) + '\n');
}
