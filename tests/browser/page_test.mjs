// Opens the pages `simhost run --html` writes in headless Chromium and checks
// what a person would see there, against the same run's --json: the header
// and its links, the event lanes, the events table, the pinned cursor and
// its readout, the plots and their zoom, the notes, the keyboard, links to a
// time, the CSV of the view, paper, dark mode, a phone's screen, contrast
// and the digits shown. Saves a screenshot of each page.
//
//   node page_test.mjs --simhost BIN --plugins A,B --scenarios DIR --out DIR
//                      [--unmodelled-plugin LIB] [--fpu-plugin LIB] [--only NAME.csv]
//                      [--screenshot PNG] [--phone-screenshot PNG] [--model-screenshot PNG] [--axe AXE.JS]
//
// --axe runs axe-core's rules on a short run's page, light, dark and on a
// phone: no serious or critical violation may be left.
// --unmodelled-plugin adds runs with a plug-in that calls services not modelled
// here, by default and under --strict, --fpu-plugin one with a plug-in that leaves the FPU changed.
// --screenshot saves the (last) page at 1600x1000 with the cursor pinned on
// its first throttle cut, --phone-screenshot the same at 390x844, for the README;
// --model-screenshot the page of the cold engine run-up with the engine model.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { axeText, axeViolations } from './axe.mjs';
import { Browser } from './cdp.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['simhost', 'plugins', 'scenarios', 'out'])
  if (!opts[name]) throw new Error(`--${name} is required`);
const plugins = opts.plugins.split(',');
mkdirSync(opts.out, { recursive: true });

let faults = 0;  // of the case under way
function check(ok, what) {
  if (ok) return true;
  console.log(`  FAIL ${what}`);
  ++faults;
  return false;
}

// simhost's standard output; any exit code but the one expected is a fault.
function simhost(args, status = 0) {
  const r = spawnSync(opts.simhost, args, { encoding: 'utf8', maxBuffer: 1 << 30 });
  if (r.status !== status) throw new Error(`simhost ${args.join(' ')}: exit ${r.status}, not ${status}\n${r.stderr}`);
  return r.stdout;
}

const seconds = (t) => `${t.toFixed(3)} s`;
const SCENARIO_KEYS = new Set(['aircraft', 'state', 'camera', 'sound', 'key', 'px', 'py', 'pz', 'pitch', 'heading']);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const json = (v) => JSON.stringify(v);

// What the page should show, worked out from --json alone.
function expectations(objects) {
  const run = objects[0];
  const events = objects.filter((o) => o.event !== 'run' && o.event !== 'summary');
  const variables = new Set();
  for (const e of events) {
    if (e.event === 'row') for (const k of Object.keys(e.set)) if (!SCENARIO_KEYS.has(k)) variables.add(k);
    if (e.event === 'write') variables.add(e.variable);
    if (e.event === 'model') for (const k of Object.keys(e.set)) variables.add(k);
  }
  const summary = objects[objects.length - 1];
  const count = (pred) => events.filter(pred).length;
  const texts = new Map();  // source and text -> its events
  for (const e of events.filter((e) => e.event === 'text')) {
    const k = `${e.source}:${e.text}`;
    texts.set(k, [...(texts.get(k) || []), e]);
  }
  const lanes = { camera: count((e) => e.event === 'camera' || e.event === 'camera-request') };
  for (const [k, list] of texts) lanes[`text:${k}`] = list.length;
  const add = (id, n) => { if (n) lanes[id] = n; };
  add('sounds', count((e) => e.event === 'sound-load' || e.event === 'sound-start'));
  add('keys', count((e) => e.event === 'row' && e.set.key));
  add('unmodelled', count((e) => e.event === 'trap'));
  add('notes', count((e) => e.event === 'row' && e.comments?.length));
  if (events.some((e) => e.event === 'row' && 'aircraft' in e.set)) lanes.aircraft = 0;  // spans alone
  for (const e of events) if (e.event === 'write') lanes[`writes:${e.variable}`] = (lanes[`writes:${e.variable}`] || 0) + 1;
  const comments = events.reduce((n, e) => n + (e.comments?.length || 0), 0);
  const faultLines = summary.facts.filter((f) => f.fault).reduce((n, f) => n + f.lines.length, 0);
  // The events table lists by default all but rows without a key and plotted values.
  const listed = (e) => !(e.event === 'row' && !e.set.key) && !['eye', 'view', 'animation', 'model'].includes(e.event);
  return { run, summary, events, variables, texts, lanes, comments, faultLines, listed, frameTime: (f) => summary.start + f / run.rate };
}

// The value an event gives the host's variable, or undefined: a row's, a
// write's or the engine model's.
function valueOf(e, code) {
  if ((e.event === 'row' || e.event === 'model') && code in e.set) return e.set[code];
  if (e.event === 'write' && e.variable === code) return e.after;
  return undefined;
}

// The value the host holds after frame f, or undefined.
function valueAt(events, code, f) {
  let value;
  for (const e of events) {
    if (e.frame > f) break;
    value = valueOf(e, code) ?? value;
  }
  return value;
}

async function openPage(browser, file, hash = '') {
  const page = await browser.newPage();
  const url = pathToFileURL(resolve(file)).href;
  await page.open(url + hash);
  await page.waitFor(`document.body.dataset.ready === 'true'`, 'the page to be ready');
  const others = page.requests.filter((u) => decodeURI(u) !== decodeURI(url + hash) && decodeURI(u) !== decodeURI(url));
  check(others.length === 0, `no request but the page itself; asked for ${others.join(', ')}`);
  return page;
}

// A point of a chart's drawing area at time t (scrolled into view below the
// sticky lanes, and the scroll seen by the page two frames later).
function pointAt(page, plot, t) {
  return page.eval(`(async () => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const card = document.querySelector('[data-plot="${plot}"]');
    if (card) {  // below the sticky toolbar and lanes; its chart is made once in sight
      const top = document.getElementById('toolbar').offsetHeight + document.getElementById('lanes-box').offsetHeight;
      window.scrollBy(0, card.getBoundingClientRect().top - top - 10);
      await frames();
    }
    const over = card ? card.querySelector('.u-over') : document.querySelector('#lanes .u-over');
    await frames();
    const r = over.getBoundingClientRect();
    const v = runPage.timeline.view;
    return { x: r.left + (${t} - v.min) / (v.max - v.min) * r.width, y: r.top + r.height / 2, left: r.left, width: r.width, top: r.top };
  })()`);
}

// The page's data block, compact as it is, reads back to exactly the
// objects --json printed: every event with its text, the run and the summary.
async function checkData(page, objects) {
  // The machine words an unmodelled call's stub saw differ from one process to the next.
  const read = await page.eval(`[JSON.stringify(runPage.data.run), ...runPage.data.events.map((e) => JSON.stringify({ ...e, what: e.what, ...(e.seen ? { seen: 'words' } : {}) })),
    JSON.stringify(runPage.data.summary)]`);
  const want = objects.map((o) => JSON.stringify(o.seen ? { ...o, seen: 'words' } : o));
  let first = -1;
  for (let i = 0; i < Math.max(read.length, want.length) && first < 0; ++i) if (read[i] !== want[i]) first = i;
  check(first < 0, `the page reads back the ${want.length} objects of --json` +
    (first < 0 ? '' : `; they part at ${first}:\n      page ${read[first]}\n      json ${want[first]}`));
}

const readoutTime = (page) => page.eval(`document.querySelector('.ro-time').textContent`);
const readout = (page, group, series) =>
  page.eval(`document.querySelector('[data-readout="${group}"] [data-series="${series}"] .ro-val')?.textContent`);
const waitFrame = (page, f) => page.waitFor(`document.querySelector('.ro-time').textContent.includes('frame ${f} ')`,
  `the readout of frame ${f}`, `document.querySelector('.ro-time').textContent`);
const eventCount = (page) => page.eval(`document.getElementById('ev-count').textContent`);

// ------------------------------------------------------------ header

async function checkHeader(page, x) {
  const facts = await page.eval(`document.getElementById('facts').textContent`);
  for (const w of x.summary.warnings)
    check(facts.includes(`"${w.text}" ${w.count} time`), `the header counts "${w.text}" ${w.count} times`);
  for (const t of x.summary.traps)
    check(facts.includes(`plug-in ${t.source} called service slot ${t.slot}`), `the header names ${t.source}'s unmodelled call at slot ${t.slot}`);
  // Every fault list of the summary, whatever its name, is in the header,
  // and every fault the data marks is also in the alerts at its top.
  for (const [name, list] of Object.entries(x.summary))
    if (name.endsWith('Faults'))
      for (const fault of list) check(facts.includes(fault), `the header shows the ${name} entry "${fault}"`);
  const alerts = await page.eval(`document.getElementById('alerts').textContent`);
  for (const f of x.summary.facts.filter((f) => f.fault))
    for (const line of f.lines) {
      check(facts.includes(line.text), `the header shows the fault "${line.text}"`);
      check(alerts.includes(line.text), `the alerts show the fault "${line.text}"`);
    }
  for (const f of x.summary.facts.filter((f) => !f.fault))
    for (const line of f.lines) check(!alerts.includes(line.text), `the alerts leave out "${line.text}", no fault`);
  // A warning's count links to its first and last time.
  const links = await page.eval(`[...document.querySelectorAll('#facts dd')].map((dd) => ({
    text: dd.textContent, source: dd.dataset.source, hrefs: [...dd.querySelectorAll('.occurrences a')].map((a) => a.getAttribute('href')) }))`);
  for (const w of x.summary.warnings) {
    const list = x.texts.get(`${w.source}:${w.text}`);
    const dd = links.find((l) => l.source === w.source && l.text.includes(`"${w.text}"`));
    const want = [list[0], list[list.length - 1]].slice(0, list.length > 1 ? 2 : 1).map((e) => `#t=${Number(e.t.toFixed(6))}`);
    check(json(dd?.hrefs) === json(want), `"${w.text}" links to its first and last time ${want}, links to ${dd?.hrefs}`);
  }
}

// ------------------------------------------------------------ lanes

async function checkLanes(page, x) {
  const lanes = await page.eval(`(() => {
    const out = {};
    for (const m of document.querySelectorAll('#lanes .marker')) out[m.dataset.lane] = (out[m.dataset.lane] || 0) + Number(m.dataset.count);
    for (const l of runPage.data.lanes) out[l.id] ||= 0;
    return out;
  })()`);
  const want = x.lanes;
  const sorted = (o) => json(Object.fromEntries(Object.entries(o).sort()));
  check(sorted(lanes) === sorted(want), `a lane per kind and per text shown, its markers counting its events: expected ${sorted(want)}, the page has ${sorted(lanes)}`);
  // Markers never overlap; labels stay in the gutter, the text in full in their title.
  const layout = await page.eval(`(() => {
    const over = document.querySelector('#lanes .u-over').getBoundingClientRect();
    const byLane = {};
    for (const m of document.querySelectorAll('#lanes .marker')) {
      const r = m.getBoundingClientRect();
      (byLane[m.dataset.lane] ||= []).push([r.left, r.right]);
    }
    const overlaps = Object.entries(byLane).filter(([, rs]) => rs.sort((a, b) => a[0] - b[0]).some((r, i) => i && r[0] < rs[i - 1][1] - 0.5)).map(([k]) => k);
    const labels = [...document.querySelectorAll('.lane-label')].map((l) => ({
      title: l.title, right: l.getBoundingClientRect().right, name: l.querySelector('.name').textContent,
      whole: l.querySelector('.name').scrollHeight <= l.querySelector('.name').clientHeight + 1 && l.querySelector('.name').scrollWidth <= l.querySelector('.name').clientWidth + 1,
      countShown: !l.querySelector('.count') || l.querySelector('.count').getBoundingClientRect().right <= l.getBoundingClientRect().right + 1 }));
    return { overlaps, labels, left: over.left };
  })()`);
  check(layout.overlaps.length === 0, `no marker overlaps another: lanes ${layout.overlaps}`);
  for (const [k] of x.texts) {
    const text = k.slice(k.indexOf(':') + 1);
    const label = layout.labels.find((l) => l.name === text);
    check(label && label.title.endsWith(text) && label.right <= layout.left + 1 && label.countShown,
      `the lane of "${text}" is labelled with it, within the gutter, its count in sight: ${json(label)}`);
  }
  const cut = layout.labels.filter((l) => !l.whole).map((l) => l.name);
  check(cut.length === 0, `every lane's label is whole: cut ${json(cut)}`);
  // A text marker says its text, on hover and to the keyboard; Enter pins its frame.
  const first = x.events.find((e) => e.event === 'text');
  if (first) {
    const at = await page.eval(`(() => {
      window.scrollTo(0, 0);
      const m = document.querySelector('#lanes .marker[data-lane^="text:"]');
      const r = m.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height * 0.7, label: m.getAttribute('aria-label') || m.textContent, tab: m.tabIndex };
    })()`);
    await page.mouse('mouseMoved', at.x, at.y);
    const tip = await page.eval(`(() => { const t = document.getElementById('tooltip'); return t.hidden ? null : t.textContent; })()`);
    check(tip?.includes(first.text), `hovering the first text marker shows "${first.text}", showed ${tip}`);
    check(at.label.includes(first.text) && at.tab === 0, `the first text marker can take focus and names its text: ${at.label}`);
    await page.eval(`document.querySelector('#lanes .marker[data-lane^="text:"]').focus()`);
    await page.key('Enter');
    await waitFrame(page, first.frame);
    check(await page.eval(`runPage.timeline.pinned === ${first.frame}`), `Enter on the first text marker pins frame ${first.frame}`);
    await page.key('Escape');
    await page.key('0');  // a marker of a long run zooms in to its events: the whole run again
  }
}

// ------------------------------------------------------------ notes

async function checkNotes(page, x) {
  const rows = x.events.filter((e) => e.event === 'row' && e.comments?.length);
  const notes = await page.eval(`[...document.querySelectorAll('#lanes .marker[data-lane="notes"]')].map((m) => m.getAttribute('aria-label') || m.textContent.replace(/^\\d+ events, the first at /, ''))`);
  for (const r of rows)
    check(notes.some((n) => n.startsWith(seconds(r.t)) && r.comments.every((c) => n.includes(c))),
      `a note at ${seconds(r.t)} says ${json(r.comments)}; the notes say ${json(notes)}`);
  if (!rows.length) check(notes.length === 0, 'no notes lane without comments');
}

// ------------------------------------------------------------ events table

async function checkTable(page, x) {
  const all = x.events.length + x.comments + x.faultLines;
  await page.eval(`for (const b of document.querySelectorAll('#ev-kinds input')) if (!b.checked) b.click()`);
  check(await eventCount(page) === `${all} of ${all}`, `every event, note and fault in the list: ${all}, the list says ${await eventCount(page)}`);
  await page.eval(`for (const b of document.querySelectorAll('#ev-kinds input')) if (b.checked !== (b.dataset.kind === 'text')) b.click()`);
  const texts = x.events.filter((e) => e.event === 'text').length;
  check(await eventCount(page) === `${texts} of ${all}`, `the texts alone: ${texts}, the list says ${await eventCount(page)}`);
  // Back to the defaults; a search narrows the list as it is typed.
  await page.eval(`runPage.table.set(null, '')`);
  const listed = x.events.filter(x.listed).length + x.comments + x.faultLines;
  check(await eventCount(page) === `${listed} of ${all}`, `by default all but rows and plotted values: ${listed}, the list says ${await eventCount(page)}`);
  const word = (x.events.find((e) => e.event === 'text')?.text || 'line').slice(0, 6);
  await page.eval(`document.getElementById('ev-search').focus()`);
  await page.send('Input.insertText', { text: word });
  const lower = word.toLowerCase();
  const found = x.events.filter((e) => x.listed(e) && `${e.what}\n${e.source}`.toLowerCase().includes(lower)).length +
    x.events.reduce((n, e) => n + (e.comments || []).filter((c) => `${c}\n${e.source}`.toLowerCase().includes(lower)).length, 0) +
    x.summary.facts.filter((f) => f.fault).reduce((n, f) => n + f.lines.filter((l) => `${f.term}: ${l.text}\n${l.source || ''}`.toLowerCase().includes(lower)).length, 0);
  check(await eventCount(page) === `${found} of ${all}`, `typing "${word}" leaves ${found}, the list says ${await eventCount(page)}`);
  // A plug-in's events alone.
  await page.eval(`runPage.table.set(null, ''); { const s = document.getElementById('ev-source'); s.value = 'scenario'; s.dispatchEvent(new Event('change')); }`);
  const scenario = x.events.filter((e) => x.listed(e) && e.source === 'scenario').length + x.comments;
  check(await eventCount(page) === `${scenario} of ${all}`, `the scenario's events alone: ${scenario}, the list says ${await eventCount(page)}`);
  await page.eval(`{ const s = document.getElementById('ev-source'); s.value = ''; s.dispatchEvent(new Event('change')); }`);
  // A row is a link that pins the cursor on its frame.
  const last = [...x.events].reverse().find((e) => x.listed(e) && e.frame >= 0);
  await page.eval(`(() => { const l = document.getElementById('ev-list'); l.scrollTop = l.scrollHeight; l.dispatchEvent(new Event('scroll')); })()`);
  await sleep(50);
  const row = await page.eval(`(() => {
    const rows = [...document.querySelectorAll('#ev-list a.ev-row')];
    const a = rows.find((r) => r.querySelector('.ev-text').textContent === ${json(last.what)} && r.querySelector('.ev-f').textContent === '${last.frame}');
    if (!a) return null;
    a.scrollIntoView({ block: 'center' });
    const r = a.getBoundingClientRect();
    return { x: r.left + 20, y: r.top + r.height / 2, href: a.getAttribute('href') };
  })()`);
  if (check(row !== null, `the list's last event "${last.what}" is a row of it`)) {
    await page.click(row.x, row.y);
    await waitFrame(page, last.frame);
    check(await page.eval(`runPage.timeline.pinned === ${last.frame}`), `following the link of "${last.what}" pins frame ${last.frame}`);
  }
  await page.key('Escape');
}

// ------------------------------------------------------------ cursor and readout

async function checkCursor(page, x) {
  // The frame of the first write, else of the last row that sets a variable.
  const write = x.events.find((e) => e.event === 'write');
  const row = [...x.events].reverse().find((e) => e.event === 'row' && Object.keys(e.set).some((k) => x.variables.has(k)));
  const probe = write ? { code: write.variable, frame: write.frame }
                      : row && { code: Object.keys(row.set).find((k) => x.variables.has(k)), frame: row.frame };
  if (!probe) return;
  // A long run has many frames to a pixel: the view closes in on the probe first.
  if (x.summary.end - x.summary.start > 60)
    await page.eval(`runPage.timeline.setView(${x.frameTime(probe.frame) - 2}, ${x.frameTime(probe.frame) + 2})`);
  const plot = await page.eval(`document.querySelector('[data-plot="var-${probe.code}"]').classList.contains('collapsed') ? 'lanes' : 'var-${probe.code}'`);
  const t = x.frameTime(probe.frame);
  const p = await pointAt(page, plot, t);
  await page.click(p.x, p.y);
  await waitFrame(page, probe.frame);
  check(await page.eval(`runPage.timeline.pinned`) === probe.frame, `a click pins the cursor on frame ${probe.frame}`);
  check((await readoutTime(page)).startsWith(seconds(t)), `the readout is at ${seconds(t)}`);
  // Pinned, the readout stays while the mouse goes elsewhere.
  await page.mouse('mouseMoved', p.left + p.width * 0.95, p.y);
  await sleep(80);
  check((await readoutTime(page)).includes(`frame ${probe.frame} `), `the pinned readout stays on frame ${probe.frame} when the mouse moves on`);
  // That frame's events in the data's words, the writes first; then the values.
  const frameEvents = x.events.filter((e) => e.frame === probe.frame);
  const wantOrder = [...frameEvents.filter((e) => e.event === 'write'), ...frameEvents.filter((e) => e.event !== 'write')].slice(0, 40).map((e) => e.what);
  const shown = await page.eval(`[...document.querySelectorAll('.ro-events li:not(.kind-note):not(.reads) .what')].map((w) => w.textContent)`);
  check(json(shown) === json(wantOrder), `the frame's events, writes first: expected ${json(wantOrder)}, shown ${json(shown)}`);
  const order = await page.eval(`(() => {
    const ro = document.getElementById('readout');
    return ro.querySelector('.ro-events').compareDocumentPosition(ro.querySelector('.ro-values')) & Node.DOCUMENT_POSITION_FOLLOWING;
  })()`);
  check(order !== 0, 'the events of the frame come before its values');
  const want = valueAt(x.events, probe.code, probe.frame);
  const value = await readout(page, `var-${probe.code}`, 'value');
  check(Math.abs(Number(value) - want) <= Math.abs(want) * 5e-6 && value.length <= String(want).length,
    `the readout shows ${probe.code} ${want} in six digits or as few as it takes, showed ${value}`);
  await page.key('x');
  const exact = await readout(page, `var-${probe.code}`, 'value');
  check(exact === String(want), `with exact digits the readout shows ${probe.code} ${want}, showed ${exact}`);
  for (const w of frameEvents.filter((e) => e.event === 'write' && e.variable === probe.code)) {
    const cell = await readout(page, `var-${probe.code}`, `writes:${w.source}`);
    const text = `${w.before ?? '(unset)'} -> ${w.after}`;
    check(cell?.includes(text), `the readout shows ${w.source}'s write ${text} exactly, showed ${cell}`);
  }
  await page.key('x');
  // The side fits the window, and the hash follows the pinned cursor.
  const fit = await page.eval(`(() => { const r = document.getElementById('side').getBoundingClientRect(); return { bottom: r.bottom, h: innerHeight }; })()`);
  check(fit.bottom <= fit.h + 1, `the readout and the list fit the window: bottom ${fit.bottom} of ${fit.h}`);
  // (With the view after it when the view was closed in on the probe.)
  check((await page.eval('location.hash')).split('&')[0] === `#t=${Number(t.toFixed(6))}`, `the hash follows the cursor to #t=${t}, is ${await page.eval('location.hash')}`);
  // The keyboard: a frame on, a frame back, the next event listed; one short announcement.
  await page.key('ArrowRight');
  await waitFrame(page, probe.frame + 1);
  await page.key('ArrowLeft');
  await waitFrame(page, probe.frame);
  const next = x.events.find((e) => e.frame > probe.frame && (x.listed(e) || e.comments?.length));
  if (next) {
    await page.key('n');
    await waitFrame(page, next.frame);
    await page.key('p');
    await waitFrame(page, probe.frame);
  }
  await sleep(350);
  const spoken = await page.eval(`({ live: document.getElementById('announcer').getAttribute('aria-live'), text: document.getElementById('announcer').textContent,
    readoutLive: document.getElementById('readout').getAttribute('aria-live') })`);
  check(spoken.live === 'polite' && spoken.readoutLive === null && spoken.text.startsWith(seconds(t)) && spoken.text.length < 300,
    `one short announcement per move, not the whole readout: ${json(spoken)}`);
  await page.key('Escape');
  check(await page.eval('runPage.timeline.pinned') === null, 'Esc lets the cursor go');
  await page.key('0');
}

// ------------------------------------------------------------ plots and zoom

async function checkPlots(page, x) {
  const plots = await page.eval(`[...document.querySelectorAll('[data-plot^="var-"]')].map((p) => ({
    id: p.dataset.plot, title: p.querySelector('h2 .title').textContent, collapsed: p.classList.contains('collapsed'),
    flat: p.querySelector('.flat').textContent }))`);
  check(json(plots.map((p) => p.title).sort()) === json([...x.variables].sort()),
    `one plot per variable: expected ${[...x.variables]}, the page has ${plots.map((p) => p.title)}`);
  for (const p of plots) {
    const values = new Set();
    let written = false;
    for (const e of x.events) {
      if ((e.event === 'row' || e.event === 'model') && p.title in e.set) values.add(e.set[p.title]);
      if (e.event === 'write' && e.variable === p.title) written = true;
    }
    const flat = values.size === 1 && !written;
    check(p.collapsed === flat, `${p.title} is ${flat ? '' : 'not '}collapsed: its values ${[...values]}${written ? ', written' : ''}`);
    if (flat) check(Number(p.flat) === [...values][0], `the flat ${p.title} says its value ${[...values][0]}: "${p.flat}"`);
  }
  for (const [plot, kind] of [['animations', 'animation'], ['eye', 'eye'], ['view', 'view']]) {
    const shown = await page.eval(`!!document.querySelector('[data-plot="${plot}"]')`);
    check(shown === x.events.some((e) => e.event === kind), `a ${plot} plot exactly when the run has ${kind} events`);
  }
  // Every plot that is open is drawn once in sight; only the lanes carry a
  // time axis, with its unit.
  await page.eval(`(async () => { for (const p of document.querySelectorAll('.plot:not(.collapsed)')) { p.scrollIntoView(); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); } })()`);
  const drawn = await page.eval(`[...document.querySelectorAll('.plot:not(.collapsed)')].filter((p) => !(p.querySelector('canvas')?.getBoundingClientRect().height > 0)).map((p) => p.dataset.plot)`);
  check(drawn.length === 0, `every open plot is drawn: not ${drawn}`);
  const axes = await page.eval(`({ n: runPage.timeline.charts.filter((c) => c.u.axes[0]._size > 0).length, unit: document.querySelector('.time-unit')?.textContent })`);
  check(axes.n === 1 && /^time, (s|min:s)$/.test(axes.unit), `one time axis, with its unit: ${json(axes)}`);
  // The lanes stay in sight at the bottom of the page.
  await page.eval('window.scrollTo(0, document.body.scrollHeight)');
  await sleep(50);
  const sticky = await page.eval(`({ lanes: document.getElementById('lanes-box').getBoundingClientRect().top, bar: document.getElementById('toolbar').getBoundingClientRect().bottom })`);
  check(Math.abs(sticky.lanes - sticky.bar) <= 1, `the lanes stick below the toolbar: ${json(sticky)}`);
  await page.eval('window.scrollTo(0, 0)');

  // Each series can be hidden, each plot collapsed.
  const open = plots.find((p) => !p.collapsed);
  if (open) {
    const before = await page.eval(`runPage.timeline.groupPlots.find((p) => p.group.id === '${open.id}').u.series.map((s) => s.show)`);
    await page.eval(`document.querySelector('[data-plot="${open.id}"] .key input').click()`);
    const after = await page.eval(`runPage.timeline.groupPlots.find((p) => p.group.id === '${open.id}').u.series.map((s) => s.show)`);
    check(before[1] === true && after[1] === false, `unticking ${open.title}'s first series hides it: ${json(before)} -> ${json(after)}`);
    await page.eval(`document.querySelector('[data-plot="${open.id}"] .key input').click()`);
    await page.eval(`document.querySelector('[data-plot="${open.id}"] .collapse').click()`);
    check(await page.eval(`document.querySelector('[data-plot="${open.id}"] .chart').hidden`), `${open.title} collapses`);
    await page.eval(`document.querySelector('[data-plot="${open.id}"] .collapse').click()`);
  }
  // mfSS and other integer codes: ticks on the values they take, when few.
  const mfss = [...new Set(x.events.filter((e) => e.event === 'write' && e.variable === 'mfSS').map((e) => e.after))];
  if (mfss.length && mfss.length <= 4) {
    const splits = await page.eval(`runPage.timeline.groupPlots.find((p) => p.group.id === 'var-mfSS').u.axes[1]._splits`);
    check(json(splits) === json(mfss.sort((a, b) => a - b)), `mfSS's ticks are its values ${mfss}: ${json(splits)}`);
  }
}

async function checkZoom(page, x) {
  const { start, end } = x.summary;
  const plot = await page.eval(`document.querySelector('.plot:not(.collapsed)')?.dataset.plot || 'lanes'`);
  const over = await pointAt(page, plot, start);
  const from = over.left + over.width * 0.25;
  const to = over.left + over.width * 0.75;
  await page.drag(from, over.y, to, over.y);
  await page.waitFor(`!document.getElementById('view-span').textContent.startsWith('${seconds(start)} to ${seconds(end)}')`, 'the zoom');
  const span = end - start;
  const [min, max] = (await page.eval(`document.getElementById('view-span').textContent`)).match(/[\d.]+/g).map(Number);
  const frame = 1 / x.run.rate;  // the cursor, and so the drag, sits on frames
  check(Math.abs(min - (start + span * 0.25)) <= frame / 2 + 0.002 && Math.abs(max - (start + span * 0.75)) <= frame / 2 + 0.002,
    `the drag zooms to the middle half, zoomed to ${min} to ${max}`);
  check(await page.eval('runPage.timeline.pinned') === null, 'a drag pins nothing');
  const texts = await page.eval(`[...document.querySelectorAll('#lanes .marker[data-lane^="text:"]')].reduce((n, m) => n + Number(m.dataset.count), 0)`);
  // The span shown is rounded to milliseconds: a text at its very edge may go either way.
  const inside = x.events.filter((e) => e.event === 'text' && e.t > min + 0.001 && e.t < max - 0.001).length;
  const edges = x.events.filter((e) => e.event === 'text' && e.t >= min - 0.001 && e.t <= max + 0.001).length;
  check(texts >= inside && texts <= edges, `zoomed in, the text markers are those of the span: ${inside} to ${edges}, the page has ${texts}`);
  // Each open plot's y scale fits what its series take in the span.
  const scales = await page.eval(`runPage.timeline.groupPlots.filter((p) => p.u && p.group.id.startsWith('var-')).map((p) => [p.group.title, p.u.scales.y.min, p.u.scales.y.max])`);
  for (const [code, lo, hi] of scales) {
    // The host's value and the scenario's dashed line, each as it stands
    // when the span begins and as it goes on in it.
    const seen = [];
    for (const of of [(e) => valueOf(e, code), (e) => (e.event === 'row' ? valueOf(e, code) : undefined)]) {
      let held;
      for (const e of x.events) {
        const v = of(e);
        if (v === undefined) continue;
        if (e.t < min - 1e-9) held = v;
        else if (e.t <= max + 1e-9) seen.push(v);
      }
      if (held !== undefined) seen.push(held);
    }
    if (!seen.length) continue;  // nothing yet in the span
    const a = Math.min(...seen);
    const b = Math.max(...seen);
    const room = b > a ? (b - a) * 0.5 : Math.max(Math.abs(a) * 0.25, 2.5);
    check(lo <= a && hi >= b && hi - lo <= b - a + room, `${code}'s y fits ${a} to ${b} in the span: ${lo} to ${hi}`);
  }
  await page.key('0');
  await page.waitFor(`document.getElementById('view-span').textContent.startsWith('${seconds(start)} to ${seconds(end)}')`, 'the whole run again');
}

// ------------------------------------------------------------ once: links, CSV, paper, dark, phone, contrast

// Text colours against what they stand on, in the colours the page has now.
const CONTRAST = `(() => {
  const rgb = (c) => (c.match(/[\\d.]+/g) || []).map(Number);
  const lum = ([r, g, b]) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
  const back = (e) => { for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor); if (c.length === 3 || c[3] > 0.5) return c.slice(0, 3); } return [255, 255, 255]; };
  const out = [];
  for (const sel of ['#facts dt', '#facts dd', '.plot .about', '.plot .flat', '.key-item', '.ro-key', '.ro-val', '.ro-events .source', '.ev-src', '.ev-text', '.chip .n', '#ev-count', '.lane-label .name', '.lane-label .count', '.time-unit', '#view-span', '#help summary', '.alert', '.time-link', '.marker .count']) {
    const e = document.querySelector(sel);
    if (!e) continue;
    const fg = rgb(getComputedStyle(e).color);
    const bg = sel === '.marker .count' ? rgb(getComputedStyle(e.parentElement).backgroundColor) : back(e);
    const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
    out.push([sel, Math.round((a + 0.05) / (b + 0.05) * 100) / 100]);
  }
  return out;
})()`;

// axe-core on the page as it is now, if --axe gave its script.
async function accessible(page, when) {
  if (!opts.axe) return;
  const found = await axeViolations(page, opts.axe);
  check(found.length === 0, `axe-core: no serious or critical violation ${when}${found.length ? `: ${axeText(found)}` : ''}`);
}

async function checkOnce(browser, file, x) {
  // #t= opens pinned there, #t=FROM,TO on that span.
  const cut = x.events.find((e) => e.event === 'write' && e.variable === 'thro') || x.events.find((e) => e.frame > 0);
  let page = await openPage(browser, file, `#t=${cut.t}`);
  await waitFrame(page, cut.frame);
  check(await page.eval('runPage.timeline.pinned') === cut.frame, `#t=${cut.t} opens pinned on frame ${cut.frame}`);
  await page.send('Page.close');
  const a = x.summary.start + 0.5;
  const b = x.summary.end - 0.5;
  page = await openPage(browser, file, `#t=${a},${b}`);
  check((await page.eval(`document.getElementById('view-span').textContent`)).startsWith(`${seconds(a)} to ${seconds(b)}`), `#t=${a},${b} opens on that span`);

  // The CSV of the view: a line per frame where anything changed, values as the data has them.
  const dir = join(opts.out, 'downloads');
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: resolve(dir) });
  await page.eval(`document.getElementById('csv').click()`);
  await page.waitFor(`true`, 'a frame');
  for (let i = 0; i < 100 && !readdirSync(dir).some((f) => f.endsWith('.csv')); ++i) await sleep(50);
  const csvFile = readdirSync(dir).find((f) => f.endsWith('.csv'));
  if (check(csvFile, 'the CSV of the view is downloaded')) {
    const lines = readFileSync(join(dir, csvFile), 'utf8').trim().split(/\r\n/);
    const head = lines[0].split(',');
    const rows = lines.slice(1).map((l) => l.split(','));
    check(head[0] === 't' && head[1] === 'frame' && head.at(-1) === 'events', `the CSV's columns: ${head}`);
    check(rows.length > 0 && rows.every((r) => Number(r[0]) >= a - 0.05 && Number(r[0]) <= b + 0.05), `the CSV holds the span in view, ${rows.length} lines`);
    if (cut.event === 'write' && cut.t >= a && cut.t <= b) {
      const line = lines.find((l) => l.split(',')[1] === String(cut.frame));
      check(line?.includes(String(cut.after)) && line.includes(cut.what), `the CSV's line of frame ${cut.frame} has ${cut.after} and "${cut.what}": ${line}`);
    }
  }
  const requests = page.requests.filter((u) => !u.startsWith('file:') && !u.startsWith('blob:'));
  check(requests.length === 0, `the download fetches nothing: ${requests}`);

  // On paper: no controls, nothing sticky, no readout unless pinned.
  await page.send('Emulation.setEmulatedMedia', { media: 'print' });
  const paper = await page.eval(`({ toolbar: getComputedStyle(document.getElementById('toolbar')).display, list: getComputedStyle(document.getElementById('events')).display,
    readout: getComputedStyle(document.getElementById('readout')).display, lanes: getComputedStyle(document.getElementById('lanes-box')).position })`);
  check(json(paper) === json({ toolbar: 'none', list: 'none', readout: 'none', lanes: 'static' }), `on paper: ${json(paper)}`);
  await page.send('Emulation.setEmulatedMedia', { media: '' });
  // A short run prints on one A4 sheet, with no near-blank second one.
  const { data: pdf } = await page.send('Page.printToPDF', { paperWidth: 8.27, paperHeight: 11.69 });
  const sheets = (Buffer.from(pdf, 'base64').toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
  check(sheets === 1, `the short run prints on one sheet, not ${sheets}`);

  // Contrast of at least 4.5:1, light and dark.
  for (const scheme of ['light', 'dark']) {
    await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: scheme }] });
    await sleep(50);
    const low = (await page.eval(CONTRAST)).filter(([, r]) => r < 4.5);
    check(low.length === 0, `${scheme}: every text at 4.5:1 or more, not ${json(low)}`);
    await accessible(page, scheme);
    if (scheme === 'dark') check(await page.eval(`getComputedStyle(document.body).backgroundColor !== 'rgb(255, 255, 255)'`), 'dark mode darkens the page');
  }
  await page.send('Emulation.setEmulatedMedia', { features: [] });
  check(page.errors.length === 0, `no console error: ${page.errors.join('; ')}`);
  await page.send('Page.close');

  // A phone: the plots keep their width, the side is a low sheet that
  // covers nothing tapped; a tap pins the cursor.
  page = await browser.newPage();
  await page.viewport(390, 844, true);
  await page.open(pathToFileURL(resolve(file)).href);
  await page.waitFor(`document.body.dataset.ready === 'true'`, 'the page to be ready');
  const plot = await page.eval(`document.querySelector('.plot:not(.collapsed)').dataset.plot`);
  const p = await pointAt(page, plot, x.frameTime(cut.frame));
  const phone = await page.eval(`({ width: document.querySelector('[data-plot="${plot}"] .u-over').getBoundingClientRect().width,
    side: document.getElementById('side').getBoundingClientRect().toJSON(), scroll: document.documentElement.scrollWidth })`);
  check(phone.width >= 280 && phone.scroll <= 390, `at 390 px the plots are ${phone.width} px wide, the page ${phone.scroll} px`);
  check(phone.side.height <= 60 && phone.side.bottom >= 843, `the side is a low sheet at the bottom: ${json(phone.side)}`);
  check(p.y < phone.side.top, `the tapped plot is above the sheet: ${p.y} < ${phone.side.top}`);
  await page.click(p.x, p.y);
  await waitFrame(page, cut.frame);
  const covered = await page.eval(`!document.querySelector('[data-plot="${plot}"] .u-over').contains(document.elementFromPoint(${p.x}, ${p.y}))`);
  check(!covered, 'nothing covers the point tapped');
  await accessible(page, 'on a phone');
  await page.eval(`document.getElementById('side-size').click()`);
  await accessible(page, 'on a phone, the sheet raised');
  // With the sheet raised a plot still fits between the sticky toolbar and
  // the sheet, and the sticky part is small.
  const room = await page.eval(`(async () => {
    const card = document.querySelector('[data-plot="${plot}"]');
    const bar = document.getElementById('toolbar').getBoundingClientRect();
    window.scrollBy(0, card.getBoundingClientRect().top - bar.bottom - 4);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const over = card.querySelector('.u-over').getBoundingClientRect();
    return { bar: document.getElementById('toolbar').getBoundingClientRect().bottom, top: over.top, bottom: over.bottom,
      sheet: document.getElementById('side').getBoundingClientRect().top };
  })()`);
  check(room.bar <= 80 && room.top >= room.bar && room.bottom <= room.sheet, `on a phone, the sheet raised, a whole plot is in sight: ${json(room)}`);
  await page.send('Page.close');
}

// ------------------------------------------------------------ the README's pictures

async function pictures(browser, file, x, shots = [[opts.screenshot, 1600, 1000, false], [opts['phone-screenshot'], 390, 844, true]]) {
  const cut = x.events.find((e) => e.event === 'write' && e.variable === 'thro');
  for (const [path, width, height, mobile] of shots) {
    if (!path) continue;
    const page = await browser.newPage();
    await page.viewport(width, height, mobile);
    await page.open(`${pathToFileURL(resolve(file)).href}${cut ? `#t=${cut.t}` : ''}`);
    await page.waitFor(`document.body.dataset.ready === 'true'`, 'the page to be ready');
    // The phone shows its plots and the raised sheet; the desktop the lanes beside the readout.
    if (mobile) await page.eval(`document.getElementById('side-size').click(); window.scrollTo(0, document.getElementById('toolbar').offsetTop)`);
    else await page.eval(`window.scrollTo(0, document.getElementById('toolbar').offsetTop - 4)`);
    await sleep(150);
    await page.capture(path);
    await page.send('Page.close');
  }
}

// ------------------------------------------------------------ cases

async function checkScenario(browser, scenario, { name = basename(scenario, '.csv'), with: libs = plugins, flags = [], status = 0, faultList, once = false, model = false } = {}) {
  const objects = simhost(['run', ...flags, '--json', scenario, ...libs], status).trim().split('\n').map((l) => JSON.parse(l));
  const x = expectations(objects);
  if (faultList) check(x.summary[faultList]?.length > 0, `the run has ${faultList}`);
  const file = join(opts.out, `${name}.html`);
  const stdout = simhost(['run', ...flags, '-q', '--force', '--html', file, scenario, ...libs], status);
  check(stdout === '', `-q prints nothing on stdout, printed ${stdout.length} bytes`);
  const page = await openPage(browser, file);
  await checkData(page, objects);
  await checkHeader(page, x);
  await checkLanes(page, x);
  await checkNotes(page, x);
  await checkTable(page, x);
  await checkPlots(page, x);
  await checkCursor(page, x);
  await checkZoom(page, x);
  if (model) await checkModel(page, x);
  check(page.errors.length === 0, `no console error: ${page.errors.join('; ')}`);
  await page.eval('window.scrollTo(0, 0)');
  await page.screenshot(join(opts.out, `${name}.png`));
  await page.send('Page.close');
  if (once) await checkOnce(browser, file, x);
  if (model && opts['model-screenshot']) await pictures(browser, file, x, [[opts['model-screenshot'], 1600, 1000, false]]);
  else if (opts.only || once) await pictures(browser, file, x);
}

// With the engine model: the header says so, each variable it sets is
// plotted as "host (model)" beside the scenario's, and the model's values
// stay out of the events table unless asked for.
async function checkModel(page, x) {
  check(x.run.model === 'engine', `the run's JSON says the model is on: ${x.run.model}`);
  const facts = await page.eval(`document.getElementById('facts').textContent`);
  check(/model\s*engine, the stand-in's own/.test(facts), `the header says the engine model is on: ${facts.slice(0, 300)}`);
  for (const code of ['rpm1', 'oilT', 'eCHT']) {
    const keys = await page.eval(`[...document.querySelectorAll('[data-plot="var-${code}"] .key-item')].map((k) => k.textContent)`);
    check(keys.includes('host (model)') && keys.includes('scenario'), `${code} is plotted as host (model) beside the scenario: ${json(keys)}`);
  }
  const modelled = x.events.filter((e) => e.event === 'model');
  check(modelled.length > 0, `the run has the model's values: ${modelled.length} events`);
  // The first frame the model moved rpm1 in, pinned: the readout shows its value.
  const moved = modelled.find((e) => e.frame > 0 && 'rpm1' in e.set);
  await page.eval(`runPage.timeline.pin(${moved.frame})`);
  await waitFrame(page, moved.frame);
  await page.key('x');
  const shown = await readout(page, 'var-rpm1', 'value');
  check(shown === String(moved.set.rpm1), `pinned on frame ${moved.frame}, the readout shows the model's rpm1 ${moved.set.rpm1}, showed ${shown}`);
  await page.key('x');
  await page.key('Escape');
}

// Names and texts from files go into the page as text: a scenario whose
// file name, aircraft and comments are markup shows them as they are, and runs nothing.
async function checkMarkupIsText(browser) {
  const dir = join(opts.out, 'markup');
  mkdirSync(dir, { recursive: true });
  const scenario = join(dir, '<img src=x onerror=window.__xss=1>.csv');
  const aircraft = ['<img src=x onerror=__xss=2>', '</script><u id=inj>u</u><!--'];  // at most 31 bytes
  writeFileSync(scenario, `t,aircraft,rpm1\n0,"${aircraft[0]}",800\n# <img src=x onerror=__xss=3> </script>\n0.2,"${aircraft[1]}"\n0.4\n`);
  const file = join(dir, 'markup.html');
  simhost(['run', '-q', '--force', '--html', file, scenario, ...plugins]);
  const page = await openPage(browser, file);
  const seen = await page.eval(`({
    xss: window.__xss, elements: document.querySelectorAll('img, #inj').length, scripts: document.scripts.length,
    scenario: document.getElementById('scenario-name').textContent,
    note: document.querySelector('#lanes .marker[data-lane="notes"]')?.getAttribute('aria-label') })`);
  check(seen.xss === undefined && seen.elements === 0 && seen.scripts === 3, `markup in texts runs nothing: ${json(seen)}`);
  check(seen.scenario === scenario, `the scenario's name is shown as it is: ${seen.scenario}`);
  check(seen.note?.endsWith('<img src=x onerror=__xss=3> </script>'), `the comment is shown as it is: ${seen.note}`);
  for (const [k, f] of [[0, 2], [1, 6]]) {
    await page.eval(`runPage.timeline.pin(${f})`);
    await waitFrame(page, f);
    const shown = await readout(page, 'camera', 'aircraft');
    check(shown === aircraft[k], `the aircraft is shown as it is: ${aircraft[k]}, showed ${shown}`);
  }
  await page.eval(`document.getElementById('ev-search').focus()`);
  await page.send('Input.insertText', { text: '<img' });
  const rows = await page.eval(`[...document.querySelectorAll('#ev-list .ev-text')].map((t) => t.textContent)`);
  check(rows.some((r) => r === '<img src=x onerror=__xss=3> </script>') && await page.eval(`document.querySelectorAll('img').length`) === 0,
    `the list shows the comment as text: ${json(rows)}`);
  check(page.errors.length === 0, `no console error: ${page.errors.join('; ')}`);
  await page.send('Page.close');
}

// ------------------------------------------------------------ jumping to an event

// A two-minute flight with a cold-oil run-up at 60 s: each way to an event
// (the header's first cut, a table row, a lane marker, n) zooms to about
// ten seconds around it and pins it; a drag leaves no selection box behind;
// the table shows the event texts whole at 1440 px; a marker's tooltip
// keeps its source on one line.
async function checkJumps(browser) {
  const dir = join(opts.out, 'jumps');
  mkdirSync(dir, { recursive: true });
  const scenario = join(dir, 'run-up-at-a-minute.csv');
  writeFileSync(scenario, ['t,aircraft,camera,rpm1,oilT,eCHT,thro', '# line: rpm1 2000 "cut above"', '# line: oilT 45', '0,KT-27,cock,800,20,60,0.2',
    '# Full power on cold oil, a minute in.', '60,,,2200,,,0.8', '60.3,,,1900', '90,,,1000,,,0.3', '120'].join('\n') + '\n');
  const x = expectations(simhost(['run', '--json', scenario, ...plugins]).trim().split('\n').map((l) => JSON.parse(l)));
  const cuts = x.events.filter((e) => e.event === 'write' && e.variable === 'thro');
  check(cuts.length >= 3 && cuts[0].t === 60, `the flight cuts the throttle from 60 s: ${cuts.map((c) => c.t)}`);
  const file = join(dir, 'jumps.html');
  simhost(['run', '-q', '--force', '--html', file, scenario, ...plugins]);
  const page = await browser.newPage();
  await page.viewport(1440, 900);
  await page.open(pathToFileURL(resolve(file)).href);
  await page.waitFor(`document.body.dataset.ready === 'true'`, 'the page to be ready');
  const view = () => page.eval(`[runPage.timeline.view.min, runPage.timeline.view.max]`);
  const whole = async () => {
    await page.key('Escape');
    await page.key('0');
    await page.waitFor(`runPage.timeline.view.max - runPage.timeline.view.min > 100`, 'the whole run');
  };
  // Zoomed to about ten seconds around t (or the span given), pinned on frame f.
  const jumped = async (how, f, from, to = from) => {
    await page.waitFor(`runPage.timeline.pinned === ${f}`, `${how} to pin frame ${f}`, 'runPage.timeline.pinned');
    const [a, b] = await view();
    check(a <= from && b >= to && b - a <= Math.max(12, (to - from) * 1.5) && b - a >= 8,
      `${how} zooms to about ten seconds around ${from}${to !== from ? ` to ${to}` : ''}: ${a} to ${b}`);
  };
  const centre = (selector) => page.eval(`(() => {
    const e = document.querySelector(${json(selector)});
    if (!e) return null;
    e.scrollIntoView({ block: 'nearest' });
    const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, text: e.textContent };
  })()`);

  // The scenario's rule lines are drawn on their plots, at their values, labelled.
  const rules = await page.eval(`(async () => {
    const out = {};
    for (const id of ['var-rpm1']) {
      const p = runPage.timeline.groupPlots.find((g) => g.group.id === id);
      p.card.scrollIntoView();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      out[id] = (p.drawnRules || []).map((r) => [r.value, r.label, Math.round(p.u.posToVal(r.y, 'y'))]);
    }
    window.scrollTo(0, 0);
    out.oilT = runPage.data.variables.get('oilT').rules;  // its plot is flat, one line of text
    return out;
  })()`);
  check(json(rules) === json({ 'var-rpm1': [[2000, 'cut above', 2000]], oilT: [{ value: 45, label: '' }] }), `the rule lines are drawn where they say: ${json(rules)}`);
  // The throttle's plot takes rpm1 on its own scale, rpm1's plot moves
  // below it, and the link keeps both: opened again, the page has them.
  const arrange = (plot, value) => page.eval(`(() => {
    const s = document.querySelector('[data-plot="${plot}"] select.arrange');
    s.value = '${value}';
    s.dispatchEvent(new Event('change'));
  })()`);
  await arrange('var-thro', 'with:var-rpm1');
  await arrange('var-rpm1', 'beside:var-thro');
  const arranged = async (p) => p.eval(`(async () => {
    const thro = runPage.timeline.groupPlots.find((g) => g.group.id === 'var-thro');
    thro.card.scrollIntoView();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return { overlay: thro.drawnOverlay, next: thro.card.nextElementSibling.dataset.plot, hash: decodeURIComponent(location.hash) };
  })()`);
  const seen = await arranged(page);
  check(seen.overlay?.title === 'rpm1' && seen.overlay.lo === 800 && seen.overlay.hi === 2200 && seen.next === 'var-rpm1' &&
    seen.hash.includes('var-thro+var-rpm1,var-rpm1'), `rpm1 on the throttle's plot, and its plot below: ${json(seen)}`);
  const again = await browser.newPage();
  await again.viewport(1440, 900);
  await again.open(`${pathToFileURL(resolve(file)).href}#${seen.hash.slice(1).replace(/plots=([^&]*)/, (m, v) => `plots=${encodeURIComponent(v)}`)}`);
  await again.waitFor(`document.body.dataset.ready === 'true'`, 'the page to be ready');
  const kept = await arranged(again);
  check(kept.overlay?.title === 'rpm1' && kept.next === 'var-rpm1', `the link keeps the arrangement: ${json(kept)}`);
  await again.send('Page.close');
  await arrange('var-thro', 'with:');
  check(await page.eval(`runPage.timeline.groupPlots.find((g) => g.group.id === 'var-thro').drawnOverlay === null`), 'and "with nothing" takes it off');
  // The header names the first cut with its values, and its link goes there.
  const link = await centre('#facts .first-cut');
  const want = `first cut 0.8 -> ${Number(cuts[0].after.toPrecision(6))} by enginewatch at 60.000 s`;
  if (check(link?.text === want, `the header names the first cut: "${want}", has "${link?.text}"`)) {
    await page.click(link.x, link.y);
    await jumped('the header\'s first cut', cuts[0].frame, 60);
  }
  // A row of the table.
  await whole();
  await page.eval(`runPage.table.set(['write'], '')`);
  const last = cuts[cuts.length - 1];
  const row = await page.eval(`(() => {
    const a = [...document.querySelectorAll('#ev-list a.ev-row')].find((r) => r.querySelector('.ev-text').textContent === ${json(last.what)});
    if (!a) return null;
    a.scrollIntoView({ block: 'nearest' });
    const r = a.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  if (check(row, `the table lists the last cut "${last.what}"`)) {
    await page.click(row.x, row.y);
    await jumped('a row of the table', last.frame, last.t);
  }
  // At 1440 px the table shows each event's text whole.
  await page.eval(`runPage.table.set(null, '')`);
  const cut = await page.eval(`[...document.querySelectorAll('#ev-list .ev-text')].filter((t) => t.scrollHeight > t.clientHeight + 1 || t.scrollWidth > t.clientWidth + 1).map((t) => t.textContent)`);
  check(cut.length === 0, `the table's texts are whole at 1440 px: cut ${json(cut)}`);
  // A lane marker that counts the cuts: their span, and the focus stays on it.
  await whole();
  const marker = await centre('#lanes .marker[data-lane="writes:thro"]');
  if (check(marker, 'the writes lane has a marker')) {
    await page.eval(`document.querySelector('#lanes .marker[data-lane="writes:thro"]').focus()`);
    await page.key('Enter');
    await jumped('Enter on the cuts\' marker', cuts[0].frame, cuts[0].t, last.t);
    const focus = await page.eval(`document.activeElement?.dataset?.lane`);
    check(focus === 'writes:thro', `the focus stays on the writes lane's marker: ${focus}`);
  }
  // n from the start: the first event after it.
  await whole();
  await page.eval(`runPage.table.set(['write'], '')`);
  await page.eval(`document.activeElement.blur(); runPage.timeline.pin(0)`);
  await page.key('n');
  await jumped('n', cuts[0].frame, 60);
  // A marker's tooltip: its source on one line.
  await whole();
  const note = await centre('#lanes .marker[data-lane="notes"]');
  await page.mouse('mouseMoved', note.x, note.y);
  const tip = await page.eval(`(() => { const s = document.querySelector('#tooltip .source'); return s && !document.getElementById('tooltip').hidden ? [s.textContent, s.getBoundingClientRect().height] : null; })()`);
  check(tip && tip[0] === 'scenario' && tip[1] < 20, `the tooltip's source is one line: ${json(tip)}`);
  // After a drag, no chart keeps a selection box.
  const p = await pointAt(page, 'var-rpm1', 30);
  await page.drag(p.left + p.width * 0.3, p.y, p.left + p.width * 0.6, p.y);
  await page.waitFor(`runPage.timeline.view.max - runPage.timeline.view.min < 60`, 'the drag\'s zoom');
  await sleep(100);
  const boxes = await page.eval(`runPage.timeline.charts.filter((c) => c.u.select.width > 0).length`);
  check(boxes === 0, `no selection box after the zoom: ${boxes} charts keep one`);
  check(page.errors.length === 0, `no console error: ${page.errors.join('; ')}`);
  await page.send('Page.close');
}

// Numbers whose six digits are a tie, or need an exponent, and texts to
// quote: the page makes the same texts of them as the text report, or the
// block keeps the report's.
async function checkNumbers(browser) {
  const dir = join(opts.out, 'numbers');
  mkdirSync(dir, { recursive: true });
  const scenario = join(dir, 'numbers.csv');
  const values = ['1234.125', '1e20', '1e-5', '0.0001', '123456.5', '-0', '1234565', '999999.5', '0.30000000000000004', '-5', '2.5e-7', '65536.25'];
  writeFileSync(scenario, ['t,aircraft,camera,key,px,pitch,rpm1,thro,mfSS', '0,"say ""hi"" \\ there",cock,75+1,1e15,-0.0,800,0.2,1000000',
    ...values.map((v, i) => `${(i + 1) * 0.05},,,,${v},${v},${v},${v}`), '1'].join('\n') + '\n');
  const objects = simhost(['run', '--json', scenario, ...plugins]).trim().split('\n').map((l) => JSON.parse(l));
  const file = join(dir, 'numbers.html');
  simhost(['run', '-q', '--force', '--html', file, scenario, ...plugins]);
  const page = await openPage(browser, file);
  await checkData(page, objects);
  await page.send('Page.close');
  // A few whole values close together: their y labels do not overlap.
  const ticks = join(dir, 'ticks.csv');
  writeFileSync(ticks, 't,fuel\n0,0\n0.5,100\n1,110\n1.5\n');
  const ticksPage = join(dir, 'ticks.html');
  simhost(['run', '-q', '--force', '--html', ticksPage, ticks, ...plugins]);
  const p2 = await openPage(browser, ticksPage);
  const ys = await p2.eval(`(async () => {
    const p = runPage.timeline.groupPlots.find((g) => g.group.id === 'var-fuel');
    p.card.scrollIntoView();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return p.u.axes[1]._splits.map((v) => [v, p.u.valToPos(v, 'y')]);
  })()`);
  const close = ys.filter(([, y], i) => i && Math.abs(y - ys[i - 1][1]) < 14);
  check(ys.length >= 2 && close.length === 0, `fuel's y labels stand 14 px apart or more: ${json(ys)}`);
  await p2.send('Page.close');
}

// With --trace the pinned readout shows beside each plug-in's events of the
// frame what it read in that frame, the answers to its reads.
async function checkReads(browser) {
  const scenario = join(opts.scenarios, 'cold-oil-run-up.csv');
  const objects = simhost(['run', '--trace', '--json', scenario, ...plugins]).trim().split('\n').map((l) => JSON.parse(l));
  const cut = objects.find((o) => o.event === 'write' && o.variable === 'thro');
  const want = objects.filter((o) => o.event === 'call' && o.frame === cut.frame && o.source === cut.source)
    .map((o) => /^SendRequest\('getd', '(.+)', (.*)\)$/.exec(o.call)).filter(Boolean).map((m) => `${m[1]} ${m[2]}`);
  const file = join(opts.out, 'trace.html');
  simhost(['run', '--trace', '-q', '--force', '--html', file, scenario, ...plugins]);
  const page = await openPage(browser, file, `#t=${cut.t}`);
  await waitFrame(page, cut.frame);
  const reads = await page.eval(`[...document.querySelectorAll('.ro-events li.reads')].map((li) => [li.dataset.source, li.textContent, li.previousElementSibling.textContent])`);
  const line = reads.find((r) => r[0] === cut.source);
  check(want.length >= 4 && want.includes('oilT 20') && line?.[1] === `having read ${want.join(', ')}` && line[2].includes(cut.what),
    `beside "${cut.what}" the readout says what ${cut.source} read: ${json(want)}; shows ${json(reads)}`);
  await page.send('Page.close');
  // A plain run records no calls, yet its page kept the same answers, and
  // only for plug-ins that did something in the frame.
  const plain = join(opts.out, 'plain-reads.html');
  simhost(['run', '-q', '--force', '--html', plain, scenario, ...plugins]);
  const p = await openPage(browser, plain, `#t=${cut.t}`);
  await waitFrame(p, cut.frame);
  const kept = await p.eval(`[...document.querySelectorAll('.ro-events li.reads')].map((li) => [li.dataset.source, li.textContent, li.previousElementSibling.textContent])`);
  const same = kept.find((r) => r[0] === cut.source);
  check(same?.[1] === `having read ${want.join(', ')}` && same[2].includes(cut.what),
    `a plain run's page: beside "${cut.what}" the readout shows the same reads: ${json(kept)}`);
  // A frame where enginewatch did nothing: no reads are told, though it read.
  const quiet = await p.eval(`(() => { const d = runPage.data; const f = d.frameAt(${cut.t}) - 1;
    return { f, here: d.readsAt(f), acted: d.events.frames().includes(f) }; })()`);
  check(quiet.here === null && !quiet.acted, `frame ${quiet.f}, with no event, keeps no reads: ${json(quiet)}`);
  await p.send('Page.close');
}

// Past an hour every time reads h:mm:ss.sss: the header's, the axis's, the table's and the readout's.
async function checkLongTimes(browser) {
  const dir = join(opts.out, 'hour');
  mkdirSync(dir, { recursive: true });
  const scenario = join(dir, 'past-an-hour.csv');
  writeFileSync(scenario, 't,aircraft,rpm1,oilT\n0,KT-27,800,20\n# An hour and a bit on.\n3661.5,,900\n3662\n');
  const file = join(dir, 'past-an-hour.html');
  simhost(['run', '-q', '--force', '--html', file, scenario, ...plugins]);
  const page = await openPage(browser, file, '#t=3661.5');
  await page.waitFor(`document.querySelector('.ro-time').textContent.startsWith('1:01:01.500')`, 'the readout in h:mm:ss.sss',
    `document.querySelector('.ro-time').textContent`);
  const seen = await page.eval(`({ facts: document.getElementById('facts').textContent, unit: document.querySelector('.time-unit').textContent,
    axis: runPage.timeline.charts[0].u.axes[0]._values, table: [...document.querySelectorAll('#ev-list .ev-t')].map((t) => t.textContent),
    span: document.getElementById('view-span').textContent })`);
  check(seen.facts.includes('0.000 s to 1:01:02.000') && !/\d{4}\.\d{3} s/.test(seen.facts), `the header's times: ${seen.facts}`);
  check(seen.unit === 'time, h:mm:ss' && seen.axis.length > 0 && seen.axis.every((v) => /^\d+:\d\d:\d\d(\.\d+)?$/.test(v)), `the axis: ${seen.unit} ${json(seen.axis)}`);
  check(seen.table.includes('1:01:01.500'), `the table's times: ${json(seen.table)}`);
  check(seen.span.includes('1:01:02.000'), `the toolbar's span: ${seen.span}`);
  await page.send('Page.close');
}

const ONCE = 'cold-oil-run-up.csv';  // the links, the CSV, paper, dark mode and the phone, on a throttle cut
const cases = readdirSync(opts.scenarios)
  .filter((f) => f.endsWith('.csv') && (!opts.only || f === opts.only)).sort()
  .map((f) => [f, (browser) => checkScenario(browser, join(opts.scenarios, f), { once: f === ONCE })]);
if (!opts.only) cases.push(['markup in file texts', checkMarkupIsText], ['jumping to an event', checkJumps], ['times past an hour', checkLongTimes], ['numbers and texts read back', checkNumbers], ['what a plug-in read', checkReads]);
// The scenario made for the engine model, flown with it.
const MODEL = 'cold-engine-run-up.csv';
if (!opts.only || opts.only === MODEL)
  cases.push([`${MODEL} with the engine model`, (browser) => checkScenario(browser, join(opts.scenarios, MODEL),
    { name: 'cold-engine-run-up-model', flags: ['--model', 'engine'], model: true })]);
// Its page shows the unmodelled calls in their lane and in the summary, and under
// --strict, where they fail the run, in the alerts too.
if (opts['unmodelled-plugin'])
  for (const flags of [[], ['--strict']])
    cases.push([`a plug-in that calls services not modelled here${flags.length ? ' (--strict)' : ''}`, (browser) => checkScenario(browser,
      join(opts.scenarios, 'cold-oil-run-up.csv'), { name: `unmodelled${flags.length ? '-strict' : ''}`, with: [opts['unmodelled-plugin'], ...plugins], flags, status: flags.length ? 3 : 0 })]);
if (opts['fpu-plugin'])
  cases.push(['a plug-in that leaves the FPU changed', (browser) => checkScenario(browser,
    join(opts.scenarios, 'cold-oil-run-up.csv'), { name: 'fpu', with: [opts['fpu-plugin'], ...plugins], status: 3, faultList: 'fpuFaults' })]);

let passed = 0;
let failed = 0;
const browser = await Browser.launch();
try {
  for (const [name, run] of cases) {
    if (opts.case && !name.includes(opts.case)) continue;  // --case WORDS: only the cases so named
    faults = 0;
    try {
      await run(browser);
    } catch (e) {
      check(false, e.stack);
    }
    console.log(`${faults ? 'FAIL' : 'PASS'} ${name}`);
    faults ? ++failed : ++passed;
  }
} finally {
  await browser.close();
}
console.log(`screenshots in ${resolve(opts.out)}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
