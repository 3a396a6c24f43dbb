// simhost live refuses every request that is not its own page's: without
// the token or with another, with a Host other than the server's (a name
// made to point at 127.0.0.1), or from another origin; and a refused
// request changes nothing. Requests in bad shape get their answer too.
//
//   node live_refusal_test.mjs --simhost BIN --plugins A,B --out DIR [--wine SCRIPT]
import { mkdirSync, readFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';

import { Live, simhostCommand } from './live_simhost.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['simhost', 'plugins', 'out']) if (!opts[name]) throw new Error(`--${name} is required`);
mkdirSync(opts.out, { recursive: true });
const record = join(opts.out, 'refusal-recording.csv');

// One request with exactly these headers; its status and body.
function ask(port, { method = 'GET', path, headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const r = request({ host: '127.0.0.1', port, method, path, headers, setHost: false }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: text }));
    });
    r.on('error', reject);
    if (body !== undefined) r.write(body);
    r.end();
  });
}

const live = await Live.start(simhostCommand(opts), ['--record', record, ...opts.plugins.split(',')]);
const { port, token } = live;
const own = `127.0.0.1:${port}`;
const json = { 'Content-Type': 'application/json' };
const change = (cell) => JSON.stringify({ column: 'thro', cell });
let failed = 0;
const check = (ok, what) => {
  console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) ++failed;
};

check(/^[0-9a-f]{32}$/.test(token), `the token is 128 bits as 32 hex digits (${token})`);
const wrong = token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
const cases = [
  ['the page without the token', { path: '/', headers: { Host: own } }, 403],
  ['the page with another token', { path: `/?token=${wrong}`, headers: { Host: own } }, 403],
  ['the page with the token in another parameter', { path: `/?tokens=${token}`, headers: { Host: own } }, 403],
  ['the feed without the token', { path: '/events', headers: { Host: own } }, 403],
  ['the page from a name made to point here', { path: `/?token=${token}`, headers: { Host: `evil.example:${port}` } }, 403],
  ['the page with no Host', { path: `/?token=${token}`, headers: {} }, 403],
  ['the page for another port', { path: `/?token=${token}`, headers: { Host: `127.0.0.1:${port + 1}` } }, 403],
  ['the feed from another origin', { path: `/events?token=${token}`, headers: { Host: own, Origin: 'http://evil.example' } }, 403],
  ['a change from another origin', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: 'http://evil.example', ...json }, body: change('0.11') }, 403],
  ['a change from a page on another port', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: `http://127.0.0.1:${port + 1}`, ...json }, body: change('0.12') }, 403],
  ['a change from an opaque origin', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: 'null', ...json }, body: change('0.13') }, 403],
  ['a change without the token', { method: 'POST', path: '/change', headers: { Host: own, Origin: `http://${own}`, ...json }, body: change('0.14') }, 403],
  ['a control from another origin', { method: 'POST', path: `/control?token=${token}`, headers: { Host: own, Origin: 'http://evil.example', ...json }, body: '{"action":"end"}' }, 403],
  ['the page, as its own', { path: `/?token=${token}`, headers: { Host: own } }, 200],
  ['the page by the name localhost', { path: `/?token=${token}`, headers: { Host: `localhost:${port}` } }, 200],
  ['a change as a form would send it', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: `http://${own}`, 'Content-Type': 'text/plain' }, body: change('0.15') }, 400],
  ['a change that is no JSON', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: `http://${own}`, ...json }, body: '{"column": ' }, 400],
  ['a change of no text', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: `http://${own}`, ...json }, body: '{"column":"thro","cell":0.5}' }, 400],
  ['a change larger than any', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: `http://${own}`, ...json }, body: change('1'.repeat(5000)) }, 413],
  ['a change of an unknown code', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: `http://${own}`, ...json }, body: '{"column":"abc","cell":"1"}' }, 400],
  ['a change as its own page sends it', { method: 'POST', path: `/change?token=${token}`, headers: { Host: own, Origin: `http://${own}`, ...json }, body: '{"column":"thro","cell":"0.5"}' }, 200],
  ['a page that is not there', { path: `/other?token=${token}`, headers: { Host: own } }, 404],
  ['a change by GET', { path: `/change?token=${token}`, headers: { Host: own } }, 405],
];
for (const [what, req, status] of cases) {
  const r = await ask(port, req);
  check(r.status === status, `${what}: ${r.status}${r.status === status ? "" : `, not ${status}`} ${r.body.slice(0, 100).replace(/\s+/g, " ")}`);
  if (status === 403) check(/^\{"error":"refused: /.test(r.body), `  says why: ${r.body}`);
}

const end = await live.stop();
check(end.code === 0, `Ctrl+C ends simhost live with exit code 0 (${end.code}, ${end.signal})${end.code ? `\n${live.stderr}` : ""}`);
// Only the one change that came from the page's own origin is recorded,
// after the start's rows (the bundled start closes the throttle).
const lines = readFileSync(record, 'utf8').split('\n');
const column = lines.find((l) => l.startsWith('t,')).split(',').indexOf('thro');
const throttles = lines.filter((l) => /^[0-9]/.test(l)).map((l) => l.split(',')).filter((c) => c.length === column + 1).map((c) => c[column]);
check(JSON.stringify(throttles) === JSON.stringify(['0', '0.5']), `the recording holds the start's throttle and the allowed change alone: ${JSON.stringify(throttles)}`);
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
