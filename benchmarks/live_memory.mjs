// simhost live's memory as a flight goes on: resident memory over time for
// a long fast flight (--rate 1000 at 16 times real time, one page reading
// it and a late page opened at each sample), for 3000 new columns at 100 a
// second, and with 64 pages that never read. Prints a table for docs/.
//
//   node live_memory.mjs --simhost BIN --plugins A,B --out DIR [--wine SCRIPT]
//        [--frames 10000000] [--seconds 900] [--only long|columns|idle]
import { readFileSync, readdirSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { Live, simhostCommand } from '../tests/browser/live_simhost.mjs';
import { upgrade } from '../tests/browser/ws_client.mjs';

const opts = { frames: '10000000', seconds: '900' };
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
mkdirSync(opts.out, { recursive: true });
const plugins = opts.plugins.split(',');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The simhost process under the one started (under Wine: simhost.exe, below wine-run.sh).
function simhostPid(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const ppid = Number(/PPid:\s+(\d+)/.exec(readFileSync(`/proc/${name}/status`, 'utf8'))[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch { /* gone */ }
  }
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    const cmd = (() => { try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { return ''; } })();
    if (/simhost(\.exe)?\0live/.test(cmd) && !/wine-run/.test(cmd) || /simhost\.exe/.test(cmd) && !/wine-run/.test(cmd)) return pid;
    queue.push(...(children.get(pid) || []));
  }
  return root;
}
const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

async function start(args) {
  const live = await Live.start(simhostCommand(opts), ['--rate', '1000', ...args, ...plugins]);
  live.pid = simhostPid(live.child.pid);
  live.headers = [['Host', `127.0.0.1:${live.port}`], ['Origin', `http://127.0.0.1:${live.port}`]];
  live.feed = `/feed?token=${live.token}`;
  return live;
}

// A late page: the size of its first message, the time to have it, and the frame it is at.
async function latePage(live) {
  const started = Date.now();
  const { ws } = await upgrade(live.port, live.feed, live.headers);
  const m = await ws.next(60_000);
  const ms = Date.now() - started;
  ws.destroy();
  let frame = -1;
  for (const line of (m?.text || '').split('\n')) if (line.startsWith('{"frame"')) frame = JSON.parse(line).frame;
  return { bytes: m?.text?.length ?? 0, ms, frame };
}

// A page that reads everything and speeds the flight up to 16 times real time.
async function reader(live) {
  const { ws } = await upgrade(live.port, live.feed, live.headers);
  const page = { ws, frame: -1, open: true };
  (async () => {
    for (;;) {
      const m = await ws.next(60_000);
      if (!m || m.close) break;
      const i = m.text.lastIndexOf('{"frame":');
      const f = i >= 0 ? /^\{"frame":(-?\d+)/.exec(m.text.slice(i)) : null;
      if (f) page.frame = Number(f[1]);
    }
    page.open = false;
  })();
  for (let i = 0; i < 4; ++i) await ws.send(JSON.stringify({ ask: i + 1, control: 'faster' }));
  return page;
}

const rows = [];
const row = (...cells) => {
  rows.push(cells);
  console.log(cells.join(' | '));
};

if (!opts.only || opts.only === 'long') {
  const live = await start(['--record', join(opts.out, 'long.csv'), '--force']);
  const page = await reader(live);
  const began = Date.now();
  const goal = Number(opts.frames);
  console.log('long flight: seconds | frames | RSS MiB | late page bytes | late page ms');
  for (;;) {
    await sleep(Math.min(30_000, Math.max(5_000, Number(opts.seconds) * 1000 / 30)));
    const late = await latePage(live);
    const s = Math.round((Date.now() - began) / 1000);
    row('long', s, late.frame + 1, rssMiB(live.pid).toFixed(1), late.bytes, late.ms);
    if (late.frame + 1 >= goal || s >= Number(opts.seconds) || !page.open) break;
  }
  page.ws.destroy();
  await live.stop();
}

if (!opts.only || opts.only === 'columns') {
  const live = await start(['--paused']);
  const { ws } = await upgrade(live.port, live.feed, live.headers);
  (async () => { for (;;) { const m = await ws.next(60_000); if (!m || m.close) break; } })();
  await ws.send(JSON.stringify({ ask: 0, control: 'resume' }));
  const digits = '0123456789abcdefghijklmnopqrstuvwxyz';
  const before = rssMiB(live.pid);
  const began = Date.now();
  for (let i = 0; i < 3000; ++i) {
    const code = `c${digits[Math.floor(i / 1296)]}${digits[Math.floor(i / 36) % 36]}${digits[i % 36]}`;
    await ws.send(JSON.stringify({ ask: i + 1, change: { column: code, cell: '1' } }));
    const due = began + (i + 1) * 10;
    if (due > Date.now()) await sleep(due - Date.now());
  }
  await sleep(1000);
  const late = await latePage(live);
  row('columns', 3000, before.toFixed(1), rssMiB(live.pid).toFixed(1), late.bytes, late.ms);
  ws.destroy();
  await live.stop();
}

if (!opts.only || opts.only === 'idle') {
  const live = await start([]);
  const page = await reader(live);
  const idle = [];
  for (let i = 0; i < 63; ++i) {
    const { ws } = await upgrade(live.port, live.feed, live.headers);
    ws.raw.socket.pause();  // reads nothing, ever
    idle.push(ws);
  }
  const began = Date.now();
  let peak = 0;
  for (let s = 0; s < 60; s += 5) {
    await sleep(5000);
    const rss = rssMiB(live.pid);
    peak = Math.max(peak, rss);
    row('idle', Math.round((Date.now() - began) / 1000), rss.toFixed(1), page.frame);
  }
  // Read again: a page simhost dropped finds its connection closed.
  for (const w of idle) w.raw.socket.resume();
  await sleep(3000);
  row('idle peak', peak.toFixed(1), 'dropped', idle.filter((w) => w.raw.closed).length, 'of', idle.length);
  for (const w of idle) w.destroy();
  page.ws.destroy();
  await live.stop();
}
