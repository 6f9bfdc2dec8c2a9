// The reference for the CSV import benchmark: papaparse on the same file.
//   node bench/table_model/papaparse_baseline.js /tmp/quorrel-table-2000x50.csv
const fs = require('fs');
const path = require('path');
const Papa = require(path.join(__dirname, '../../tests/tables/table_model/peer/node_modules/papaparse'));

const text = fs.readFileSync(process.argv[2] || '/tmp/quorrel-table-2000x50.csv', 'utf8');
for (let i = 0; i < 5; i++) Papa.parse(text); // warm-up
// Each round timed alone: a mean over rounds is dominated by the rounds that
// collect garbage, so the best and the median are reported.
const rounds = 30;
const times = [];
let rows = 0;
for (let i = 0; i < rounds; i++) {
  const start = process.hrtime.bigint();
  rows = Papa.parse(text).data.length;
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(`papaparse: best ${times[0].toFixed(2)} ms, median ${times[rounds >> 1].toFixed(2)} ms per parse of ${rows} rows`);
