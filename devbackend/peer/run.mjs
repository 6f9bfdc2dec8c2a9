// Starts the local backend in a fresh folder, then runs the protocol client test
// against it with the backend's CA trusted through NODE_EXTRA_CA_CERTS.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const binary = process.argv[2];
const here = dirname(fileURLToPath(import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'quorrel-devbackend-peer-'));
const envFile = join(dir, 'app.env');
const backend = spawn(binary, ['--data', join(dir, 'data'), '--env-file', envFile, '--memory'], { stdio: 'inherit' });
let backendExit = null;
backend.on('exit', (code) => { backendExit = code; });

function readEnv(path) {
  const env = {};
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    const m = /^([A-Z_]+)=(.*)$/.exec(line);
    if (!m) continue;
    let v = m[2];
    if (v.startsWith("'") && v.endsWith("'")) v = v.slice(1, -1).replaceAll("'\\''", "'");
    env[m[1]] = v;
  }
  return env;
}

let code = 1;
try {
  while (!existsSync(envFile)) {
    if (backendExit !== null) throw new Error(`backend exited with ${backendExit}`);
    await sleep(50);
  }
  const env = readEnv(envFile);
  const child = spawn(process.execPath, [join(here, 'peer.test.mjs')], {
    stdio: 'inherit',
    env: { ...process.env, ...env, NODE_EXTRA_CA_CERTS: env.QUORREL_DEV_CA },
  });
  code = await new Promise((resolve) => child.on('exit', (c) => resolve(c ?? 1)));
} catch (e) {
  console.error(e);
} finally {
  backend.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
process.exit(code);
