// simhost live refuses every request that is not its own page's: without
// the token or with another, with a Host other than the server's (a name
// made to point at 127.0.0.1), from another origin, or with either header
// twice; and a refused request changes nothing. Every byte it reads is
// bounded before it is judged, idle connections make way for the page,
// any number of tabs is served or told why not, and a second simhost on
// the same recording is refused.
//
//   node live_refusal_test.mjs --simhost BIN --plugins A,B --out DIR [--wine SCRIPT]
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { Live, simhostCommand, simhostRun } from './live_simhost.mjs';
import { RawSocket, upgrade } from './ws_client.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['simhost', 'plugins', 'out']) if (!opts[name]) throw new Error(`--${name} is required`);
mkdirSync(opts.out, { recursive: true });
const record = join(opts.out, 'refusal-recording.csv');
const plugins = opts.plugins.split(',');

// One request with exactly these header lines; its status and body.
async function ask(port, lines, ms) {
  const s = await RawSocket.open(port);
  await s.write([...lines, '', ''].join('\r\n'));
  const a = await s.answer(ms);
  s.destroy();
  return a;
}

const live = await Live.start(simhostCommand(opts), ['--force', '--record', record, ...plugins]);
const { port, token } = live;
const own = `127.0.0.1:${port}`;
let failed = 0;
const check = (ok, what) => {
  console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) ++failed;
};
const brief = (text) => String(text).slice(0, 100).replace(/\s+/g, ' ');

check(/^[0-9a-f]{32}$/.test(token), `the token is 128 bits as 32 hex digits (${token})`);
const wrong = token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
const page = `/?token=${token}`, feed = `/feed?token=${token}`;
const get = (path, ...headers) => [`GET ${path} HTTP/1.1`, ...headers];
const cases = [
  ['the page without the token', get('/', `Host: ${own}`), 403],
  ['the page with another token', get(`/?token=${wrong}`, `Host: ${own}`), 403],
  ['the page with the token in another parameter', get(`/?tokens=${token}`, `Host: ${own}`), 403],
  ['the page from a name made to point here', get(page, `Host: evil.example:${port}`), 403],
  ['the page with no Host', get(page), 403],
  ['the page for another port', get(page, `Host: 127.0.0.1:${port + 1}`), 403],
  ['the page with two Host headers, its own first', get(page, `Host: ${own}`, `Host: evil.example:${port}`), 403],
  ['the page with two Host headers, both its own', get(page, `Host: ${own}`, `Host: ${own}`), 403],
  ['the page with two Origins, its own first', get(page, `Host: ${own}`, `Origin: http://${own}`, 'Origin: http://evil.example'), 403],
  ['the page, as its own', get(page, `Host: ${own}`), 200],
  ['the page by the name localhost', get(page, `Host: localhost:${port}`), 200],
  ['the feed without upgrading', get(feed, `Host: ${own}`), 426],
  ['a change as a request with a body, as before', [`POST /change?token=${token} HTTP/1.1`, `Host: ${own}`, `Origin: http://${own}`, 'Content-Type: application/json', 'Content-Length: 30'], 413],
  ['a page that is not there', get(`/other?token=${token}`, `Host: ${own}`), 404],
  ['the page by POST', [`POST ${page} HTTP/1.1`, `Host: ${own}`], 405],
  ['a header over 8 KB', get(page, `Host: ${own}`, `X-Pad: ${'x'.repeat(9000)}`), 431],
];
for (const [what, lines, status] of cases) {
  const r = await ask(port, lines);
  check(r.status === status, `${what}: ${r.status}${r.status === status ? '' : `, not ${status}`} ${brief(r.body)}`);
  if (status === 403) check(/^\{"error":"refused: /.test(r.body), `  says why: ${r.body}`);
}

// The WebSocket is refused on the same grounds, before it is one.
const wsCases = [
  ['the feed without the token', '/feed', [['Host', own]]],
  ['the feed with another token', `/feed?token=${wrong}`, [['Host', own]]],
  ['the feed from another origin', feed, [['Host', own], ['Origin', 'http://evil.example']]],
  ['the feed from a page on another port', feed, [['Host', own], ['Origin', `http://127.0.0.1:${port + 1}`]]],
  ['the feed from an opaque origin', feed, [['Host', own], ['Origin', 'null']]],
  ['the feed from a name made to point here', feed, [['Host', `evil.example:${port}`], ['Origin', `http://evil.example:${port}`]]],
  ['the feed with two Origins', feed, [['Host', own], ['Origin', `http://${own}`], ['Origin', `http://${own}`]]],
];
for (const [what, path, headers] of wsCases) {
  const r = await upgrade(port, path, headers);
  check(r.status === 403 && /refused: /.test(r.body), `${what}: ${r.status} ${brief(r.body)}`);
  r.ws?.destroy();
}

// The token is judged as soon as the request line is in; a request that
// says it has a body is answered before any of it is read, and closed.
{
  const s = await RawSocket.open(port);
  await s.write(`GET /?token=${wrong} HTTP/1.1\r\n`);
  const a = await s.answer(3000);
  check(a.status === 403 && a.closed, `a wrong token is refused from the request line alone: ${a.status}, closed ${a.closed}`);
  s.destroy();
}
for (const [what, target] of [['with the token', page], ['without the token', '/']]) {
  const s = await RawSocket.open(port);
  const started = Date.now();
  await s.write(`POST ${target} HTTP/1.1\r\nHost: ${own}\r\nTransfer-Encoding: chunked\r\n\r\n1;`);
  const answered = await s.until((d) => (d.includes('\r\n\r\n') ? d.toString('utf8') : undefined), 3000);
  // Then a chunk extension without end, 1 MB a write, for as long as the server takes it.
  const piece = Buffer.alloc(1 << 20, 'x');
  let sent = 0;
  while (sent < 256 && (await s.write(piece)) && Date.now() - started < 10_000) ++sent;
  await s.until(() => undefined, 3000);
  const status = Number(/^HTTP\/1\.1 (\d+)/.exec(answered ?? '')?.[1] ?? 0);
  check([413, 403].includes(status) && s.closed && sent < 256,
    `a chunk extension without end, ${what}: ${status} before any of it, closed after ${sent} MB sent of 256`);
  s.destroy();
}

// A slowloris: 100 connections that send one byte and nothing more. The
// page with its token is served within a second all the same.
{
  const idle = [];
  for (let i = 0; i < 100; ++i) {
    const s = await RawSocket.open(port);
    await s.write('G');
    idle.push(s);
  }
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const started = Date.now();
    const r = await ask(port, get(page, `Host: ${own}`), 5000);
    times.push([r.status, Date.now() - started]);
  }
  check(times.every(([status, ms]) => status === 200 && ms < 1000), `with 100 idle connections open the page is served within a second: ${JSON.stringify(times)}`);
  await new Promise((resolve) => setTimeout(resolve, 4000));
  const open = idle.filter((s) => !s.closed).length;
  check(open === 0, `and the idle ones are dropped within their 3 s (${open} still open)`);
  for (const s of idle) s.destroy();
}

// The page's WebSocket: the flight so far first, then changes and their answers.
const pageHeaders = [['Host', own], ['Origin', `http://${own}`]];
{
  const r = await upgrade(port, feed, pageHeaders);
  check(r.status === 101, `the feed from the page's own origin is a WebSocket: ${r.status}`);
  const ws = r.ws;
  const first = await ws.lines();
  check(first?.[0]?.run !== undefined && first.some((o) => typeof o.frame === 'number' && o.recording === undefined) &&
    first.some((o) => o.recording?.whole === true), `the first message is the flight so far: ${first?.map((o) => Object.keys(o).join('+')).join(', ')}`);
  const answers = [
    ['a change of the page', { change: { column: 'thro', cell: '0.5' } }, (a) => a.id > 0 && a.error === undefined],
    ['a change of an unknown code', { change: { column: 'abc', cell: '1' } }, (a) => /unknown column/.test(a.error)],
    ['a change of no text', { change: { column: 'thro', cell: 0.5 } }, (a) => /a change is/.test(a.error)],
    ['a change that would drive a terminal', { change: { column: 'aircraft', cell: 'KT\u001b]0;x\u0007' } }, (a) => /control characters/.test(a.error)],
    ['a change with a bidi override', { change: { column: 'aircraft', cell: 'KT\u202e72' } }, (a) => /bidi/.test(a.error)],
    ['a control that is none', { control: 'fly' }, (a) => /no such control/.test(a.error)],
    ['a message of neither', { other: 1 }, (a) => /a message is/.test(a.error)],
  ];
  let n = 0;
  for (const [what, body, ok] of answers) {
    const a = await ws.ask(body, ++n);
    check(a && ok(a), `${what}: ${JSON.stringify(a)}`);
  }
  await ws.send('{"ask": ');
  let notJson;
  for (let i = 0; i < 1000 && !notJson; ++i) notJson = (await ws.lines())?.find((o) => 'answer' in o);
  check(notJson?.answer === null && /JSON object/.test(notJson.error), `a message that is no JSON: ${JSON.stringify(notJson)}`);
  await ws.send(JSON.stringify({ ask: 99, change: { column: 'thro', cell: '1'.repeat(5000) } }));
  let end;
  while ((end = await ws.next()) && !end.close);
  // 1009 (too big) when the close frame is read before the socket goes;
  // on a busy machine the page may see the connection end first (1006).
  check(end?.close && (end.code === 1009 || end.code === 1006), `a message over 4 KB closes the connection: ${JSON.stringify(end)}`);
  ws.destroy();
}

// Many tabs: each its own connection; those over the bound are told why.
{
  const tabs = [];
  for (let i = 0; i < 66; ++i) tabs.push((await upgrade(port, feed, pageHeaders)).ws);
  const firsts = await Promise.all(tabs.map((ws) => ws.next()));
  const served = firsts.filter((m) => m?.text).length;
  const told = firsts.filter((m) => m?.close && /at most 64 pages/.test(m.reason));
  check(served === 64 && told.length === 2, `of 66 tabs 64 are served and 2 told why: ${served} served, ${told.length} told (${told[0]?.reason})`);
  const last = tabs[63];
  const a = await last.ask({ change: { column: 'thro', cell: '0.25' } }, 1);
  check(a?.id > 0, `a change from the 64th tab is answered: ${JSON.stringify(a)}`);
  for (const ws of tabs) ws.destroy();
}

// A second simhost on the same recording is refused at its start, and says who has it.
{
  const second = simhostRun(simhostCommand(opts), ['live', '--force', '--record', record, ...plugins]);
  check(second.status === 4 && /another simhost writes it \(process \d+\); one writer at a time/.test(second.stderr),
    `a second simhost live on the same --record: exit ${second.status}: ${brief(second.stderr)}`);
}

const end = await live.stop();
check(end.code === 0, `Ctrl+C ends simhost live with exit code 0 (${end.code}, ${end.signal})${end.code ? `\n${live.stderr}` : ""}`);
// Only the changes that came from the page's own origin are recorded,
// after the start's rows (the bundled start closes the throttle).
const lines = readFileSync(record, 'utf8').split('\n');
const column = lines.find((l) => l.startsWith('t,')).split(',').indexOf('thro');
const throttles = lines.filter((l) => /^[0-9]/.test(l)).map((l) => l.split(',')).filter((c) => c.length === column + 1).map((c) => c[column]);
check(JSON.stringify(throttles) === JSON.stringify(['0', '0.5', '0.25']), `the recording holds the start's throttle and the allowed changes alone: ${JSON.stringify(throttles)}`);
// A crash on the server's own thread is simhost's, never a plug-in's: the
// plug-ins fly in a child, so nothing in this process names one (natively,
// where a signal can be sent to that thread alone).
if (!opts.wine) {
  const crashing = await Live.start(simhostCommand(opts), plugins);
  const pid = crashing.child.pid;
  const tid = readdirSync(`/proc/${pid}/task`).find((t) => readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim() === 'simhost-server');
  // tgkill(pid, tid, SIGSEGV), x86-64's system call 234
  spawnSync('python3', ['-c', `import ctypes; ctypes.CDLL(None).syscall(234, ${pid}, ${tid}, 11)`]);
  const ended = await crashing.exited;
  // SIGABRT where the address sanitizer takes the signal over.
  check((ended.signal === 'SIGSEGV' || ended.signal === 'SIGABRT') && !/plug-in/.test(crashing.stderr),
    `a crash on the server's thread: exit ${ended.code}, ${ended.signal}: ${brief(crashing.stderr)}`);
}

console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
