// A plug-in that makes its process deaf to a request to stop (SIGINT,
// SIGTERM and SIGHUP ignored natively, Ctrl+C ignored on Win32) does not
// keep a run from stopping: SIGINT (Ctrl+C under Wine) ends it between
// frames with its report, the line that says where, and exit code 130.
// Usage: node deaf_plugin_test.mjs --simhost BIN [--wine SCRIPT] --plugin LIB --out DIR
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { simhostCommand } from './live_simhost.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['simhost', 'plugin', 'out']) if (!opts[name]) throw new Error(`--${name} is required`);
mkdirSync(opts.out, { recursive: true });
const scenario = join(opts.out, 'deaf.csv');
writeFileSync(scenario, 't,aircraft\n0,KT-27\n499999\n');

const [program, ...before] = simhostCommand(opts);
const child = spawn(program, [...before, 'run', scenario, opts.plugin], { stdio: ['ignore', 'pipe', 'pipe'] });
// The report's last lines only: a run that is not stopped writes millions.
let out = '', err = '', flying = false;
child.stdout.on('data', (d) => {
  out = (out + d).slice(-65536);
  flying = flying || out.includes('still flying');
});
child.stderr.on('data', (d) => { err += d; });
// Once the flight is under way: its first frames are in the report.
await new Promise((resolve) => {
  const wait = () => (flying ? resolve() : setTimeout(wait, 50));
  wait();
});
await new Promise((resolve) => setTimeout(resolve, 500));
child.kill('SIGINT');
const timer = setTimeout(() => child.kill('SIGKILL'), 60_000);
const code = await new Promise((resolve) => child.on('exit', (c) => resolve(c)));
clearTimeout(timer);
out = out.replace(/\r\n/g, '\n');
let failed = 0;
const check = (ok, what) => {
  console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failed++;
};
check(code === 130, `exit code 130 (${code})`);
check(/simhost: the run was cut short at frame \d+ \(t = [\d.]+ s\): (SIGINT|Ctrl\+C)\r?\n/.test(err), `the line says where: ${err.trim()}`);
check(out.includes('  cut short  the run was cut short at frame '), 'the report ends with its summary');
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
