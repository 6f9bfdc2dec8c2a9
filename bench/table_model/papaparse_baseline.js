// The reference for the CSV import benchmark: papaparse on the same file.
//   node bench/table_model/papaparse_baseline.js /tmp/quorrel-table-2000x50.csv
const fs = require('fs');
const path = require('path');
const Papa = require(path.join(__dirname, '../../tests/tables/table_model/peer/node_modules/papaparse'));

const text = fs.readFileSync(process.argv[2] || '/tmp/quorrel-table-2000x50.csv', 'utf8');
for (let i = 0; i < 5; i++) Papa.parse(text); // warm-up
const rounds = 30;
const start = process.hrtime.bigint();
let rows = 0;
for (let i = 0; i < rounds; i++) rows = Papa.parse(text).data.length;
const ms = Number(process.hrtime.bigint() - start) / 1e6 / rounds;
console.log(`papaparse: ${ms.toFixed(2)} ms per parse of ${rows} rows`);
