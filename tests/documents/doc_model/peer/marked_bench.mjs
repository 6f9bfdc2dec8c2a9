// Times marked parsing a Markdown file; prints the median milliseconds of one parse.
import { readFileSync } from 'node:fs';
import { marked } from 'marked';

const text = readFileSync(process.argv[2], 'utf8');
const runs = Number(process.argv[3] || 15);
for (let i = 0; i < 3; i++) marked.parse(text); // warm-up
const times = [];
for (let i = 0; i < runs; i++) {
  const t0 = process.hrtime.bigint();
  marked.parse(text);
  times.push(Number(process.hrtime.bigint() - t0) / 1e6);
}
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)].toFixed(3));
