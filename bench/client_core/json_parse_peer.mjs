// The peer of the library decode: node's bare JSON.parse of the same bytes.
// Arguments: the two body files and the number of runs; prints each run and the best in ms.
import fs from 'node:fs';

const [libraryFile, deferredFile, runsText] = process.argv.slice(2);
const library = fs.readFileSync(libraryFile, 'utf8');
const deferred = fs.readFileSync(deferredFile, 'utf8');
const runs = Number(runsText);
JSON.parse(library); JSON.parse(deferred); // warm-up, as our decode is warm
const times = [];
let rows = 0;
for (let i = 0; i < runs; i++) {
  const start = process.hrtime.bigint();
  rows = JSON.parse(library).length + JSON.parse(deferred).length;
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
process.stdout.write(JSON.stringify({ bestMs: Math.min(...times), times, rows }));
