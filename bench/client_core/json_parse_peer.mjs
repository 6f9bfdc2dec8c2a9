// The peer of the library decode: node's bare JSON.parse of the same bytes.
// Arguments: the two body files and the number of untimed warm-up runs. Then,
// for each line on stdin holding a number n, n timed runs, written as one line
// {"times": [ms, ...], "rows": n}; the process ends with its stdin.
//
// One process serves every round, as our decode runs in one process: node's
// heap grows over its first dozen parses of these bodies (those runs take two
// to four times as long as later ones), so a fresh process per round would time
// mostly a heap still growing.
import fs from 'node:fs';
import readline from 'node:readline';

const [libraryFile, deferredFile, warmUpText] = process.argv.slice(2);
const library = fs.readFileSync(libraryFile, 'utf8');
const deferred = fs.readFileSync(deferredFile, 'utf8');
let rows = 0;
for (let i = 0; i < Number(warmUpText); i++)
  rows = JSON.parse(library).length + JSON.parse(deferred).length;

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  const runs = Number(line);
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    rows = JSON.parse(library).length + JSON.parse(deferred).length;
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  process.stdout.write(JSON.stringify({ times, rows }) + '\n');
}
