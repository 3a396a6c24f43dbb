// What a long run's page costs: a one-hour flight at 20 Hz (72,000 frames)
// with warnings of every kind, keys and camera changes, made here, flown
// through the plug-ins; then its page's size, and its time to open, zoom,
// pan and follow the cursor in headless Chromium, and the script's heap
// once open; and a picture of its events list down to one warning. Fails
// only when a figure is far beyond what a person would call lag.
//
//   node long_run.mjs --simhost BIN --plugins A,B --out DIR [--before BIN] [--hours N] [--axe AXE.JS]
//
// --axe runs axe-core's rules on the page once open: a serious or critical
// violation fails.
// --hours flies N such hours one after the other (make long-run flies ten).
//
// --before names another simhost (say, a build of the commit before a change
// to the page): its page of the same flight is opened too, turn about with
// this one in the same browser, three times each, and both open times and
// zoom times are printed, as medians, so that the two are measured alike.
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { axeText, axeViolations } from './axe.mjs';
import { Browser } from './cdp.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['simhost', 'plugins', 'out'])
  if (!opts[name]) throw new Error(`--${name} is required`);
mkdirSync(opts.out, { recursive: true });

const LIMITS = { open: 10_000, zoom: 1_000, cursor: 1_000 };  // ms
const HOURS = Number(opts.hours || 1);
if (!(HOURS >= 1 && Number.isInteger(HOURS))) throw new Error(`--hours ${opts.hours}: a whole number of hours, 1 or more`);
const FRAMES = 72000 * HOURS;
const NAME = HOURS === 1 ? 'one-hour' : `${HOURS}-hours`;

// A row every frame, as a flight recorded at 20 Hz would have it.
// Minutes 0-5 on the ground with run-ups on cold oil (throttle cuts), a climb
// whose heads pass 171 degrees, carb heat left on and heavy throttle in the
// cruise, another aircraft for two minutes, the interior camera with a key
// every three seconds, the cockpit camera now and then.
function scenario() {
  const rows = ['t,aircraft,state,camera,sound,key,px,py,pz,pitch,heading,rpm1,oilT,eCHT,chSw,thro,sped,alti,vsi_'];
  const last = {};
  const keys = ['75', '77', '72', '80', '75+1', '77+1', '79'];
  const cell = (name, value) => {  // a value only when it changes
    if (last[name] === value) return '';
    last[name] = value;
    return value;
  };
  for (let k = 0; k < FRAMES; ++k) {
    const t = k / 20;
    const m = (t / 60) % 60;  // each hour flies the first one again
    const between = (a, b) => m >= a && m < b;
    const runUp = m < 5 && t % 60 >= 40 && t % 60 < 50;
    const rpm = runUp ? 2200 : m < 5 ? 1000 + 100 * Math.sin(t / 7) : m < 10 ? 1800 : m < 25 ? 2400
      : between(38, 39) ? 2100 : m < 50 ? 2200 + 100 * Math.sin(t / 40) : m < 55 ? 2000 : 1500;
    const cht = m < 10 ? 100 + 3 * m : m < 25 ? 130 + (m - 10) * 3.1 : between(38, 39) ? 95 : 160 + 5 * Math.sin(t / 90);
    const alti = m < 5 ? 120 : m < 25 ? 120 + (m - 5) * 69 : m < 55 ? 1500 + 50 * Math.sin(t / 120) : 1500 - (m - 55) * 260;
    const camera = between(20, 25) || between(45, 48) ? 'cock' : 'intr';
    const warning = runUp || cht > 171 || between(30, 31) || between(38, 39);
    rows.push([
      t.toFixed(2),
      cell('aircraft', between(50, 52) ? 'Glider-2' : 'KT-27'),
      cell('state', between(28, 35) ? '1' : '0'),
      cell('camera', camera),
      cell('sound', warning && t % 10 >= 0.5 ? '1' : '0'),  // the sound ends every 10 s
      camera === 'intr' && k % 60 === 30 ? keys[(k / 60) % keys.length | 0] : '',
      (100 + t * 0.5).toFixed(2),
      cell('py', (20 + alti / 100).toFixed(1)),
      cell('pz', '-50'),
      (0.05 * Math.sin(t / 30)).toFixed(4),
      (1.5708 + 0.3 * Math.sin(t / 300)).toFixed(4),
      rpm.toFixed(0),
      cell('oilT', Math.min(80, 20 + 5 * m).toFixed(1)),
      cht.toFixed(1),
      cell('chSw', between(30, 31) ? '1' : '0'),
      (rpm / 2700).toFixed(3),
      m < 5 ? '0' : (90 + 10 * Math.sin(t / 60)).toFixed(1),
      alti.toFixed(0),
      (m < 5 ? 0 : m < 25 ? 350 : m < 55 ? 100 * Math.cos(t / 120) : -800).toFixed(0),
    ].join(','));
  }
  return rows.join('\n') + '\n';
}

const csv = join(opts.out, `${NAME}.csv`);
writeFileSync(csv, scenario());
function writePage(simhost, html) {
  const started = Date.now();
  execFileSync(simhost, ['run', '-q', ...(simhost === opts.simhost ? ['--force'] : []), '--html', html, csv, ...opts.plugins.split(',')], { stdio: 'inherit' });
  return Date.now() - started;
}
const html = join(opts.out, `${NAME}.html`);
const flown = writePage(opts.simhost, html);
const size = statSync(html).size;
const before = opts.before && join(opts.out, `${NAME}-before.html`);
if (before) writePage(opts.before, before);

// Opens a page in a new tab: its marks, from the start of the navigation.
async function open(browser, file) {
  const page = await browser.newPage();
  await page.open(pathToFileURL(resolve(file)).href);
  await page.waitFor(`document.body.dataset.ready === 'true'`, 'the page to be ready', 'false', 60_000);
  const marks = await page.eval(`Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]))`);
  if (page.errors.length) throw new Error(`console errors: ${page.errors.join('; ')}`);
  if (page.requests.length !== 1) throw new Error(`requests: ${page.requests.join(', ')}`);
  // What the script keeps once the page is open: its heap after a collection.
  await page.send('HeapProfiler.collectGarbage');
  const { usedSize } = await page.send('Runtime.getHeapUsage');
  marks.heap = usedSize;
  return { page, marks };
}

// The zooms every version of the page has; `more` adds this one's own.
async function zooms(page, figures, more) {
  const over = await page.eval(`(async () => {
    const o = document.querySelector('[data-plot="var-thro"] .u-over');
    o.scrollIntoView({ block: 'center' });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const r = o.getBoundingClientRect();
    return { left: r.left, width: r.width, y: r.top + r.height / 2 };
  })()`);
  const zoom = async (what, act) => {
    const before = await page.eval(`performance.getEntriesByName('zoom').length`);
    await act();
    await page.waitFor(`performance.getEntriesByName('zoom').length > ${before}`, what);
    (figures[what] ||= []).push(await page.eval(`performance.getEntriesByName('zoom').at(-1).duration`));
  };
  const at = (f) => over.left + over.width * f;
  await zoom('zoom to a tenth (drag)', () => page.drag(at(0.45), over.y, at(0.55), over.y));
  await zoom('zoom out (Ctrl+wheel)', () => page.send('Input.dispatchMouseEvent',
    { type: 'mouseWheel', x: at(0.5), y: over.y, deltaX: 0, deltaY: 100, modifiers: 2 }));
  if (more) await zoom('pan (> key)', () => page.key('>'));
  await zoom('whole run (0 key)', () => page.key('0'));
  await zoom('zoom in (+ key)', () => page.key('+'));
  await zoom('whole run again', () => page.key('0'));
  return { over, at };
}

const browser = await Browser.launch();
const figures = {};
const was = {};
let events;
let axe = [];
let cut = [];
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const push = (into, what, v) => (into[what] ||= []).push(v);
try {
  for (let round = 0; round < (before ? 3 : 1); ++round) {
    if (before) {
      const { page, marks } = await open(browser, before);
      push(was, 'open', marks['report-ready']);
      push(was, '  script starts', marks['page-start']);
      push(was, '  data parsed', marks['data-parsed'] - marks['page-start']);
      push(was, '  data read', marks['model-built'] - marks['data-parsed']);
      push(was, '  page made', marks['plots-made'] - marks['model-built']);
      push(was, '  first paint', marks['report-ready'] - marks['plots-made']);
      push(was, 'heap', marks.heap);
      await zooms(page, was, false);
      await page.send('Page.close');
    }
    const { page, marks } = await open(browser, html);
    push(figures, 'open', marks['report-ready']);
    push(figures, '  script starts', marks['page-start']);  // the HTML and the data block read
    push(figures, '  data parsed', marks['data-parsed'] - marks['page-start']);
    push(figures, '  data read', marks['model-built'] - marks['data-parsed']);
    push(figures, '  page made', marks['plots-made'] - marks['model-built']);
    push(figures, '  first paint', marks['report-ready'] - marks['plots-made']);
    push(figures, 'heap', marks.heap);
    events = await page.eval(`runPage.data.events.length + 2`);  // and the run and the summary
    const { over, at } = await zooms(page, figures, true);
    if (round === 0 && opts.axe) axe = await axeViolations(page, opts.axe);
    // Long warning texts: every lane's label whole, the gutter widened for them.
    if (round === 0) cut = await page.eval(`[...document.querySelectorAll('.lane-label .name')].filter((n) => n.scrollHeight > n.clientHeight + 1).map((n) => n.textContent)`);

    // From the mouse to the readout, through the protocol: an upper bound.
    await page.key('Escape');  // the cursor follows the mouse unless pinned
    for (const f of [0.1, 0.3, 0.5, 0.7, 0.9]) {
      const shown = await page.eval(`document.querySelector('.ro-time').textContent`);
      const t0 = performance.now();
      await page.mouse('mouseMoved', at(f), over.y);
      await page.waitFor(`document.querySelector('.ro-time').textContent !== ${JSON.stringify(shown)}`, 'the readout');
      push(figures, 'cursor', performance.now() - t0);
    }
    if (round === 0) {
      await page.screenshot(join(opts.out, `${NAME}.png`));
      // The events list down to one warning, the cursor on its first time.
      await page.viewport(1600, 1000);
      await page.eval(`runPage.table.set(['text'], '"CHT too hight!"')`);
      await page.eval(`(() => { const a = document.querySelector('#ev-list a.ev-row'); a.click(); })()`);
      await page.eval(`window.scrollTo(0, document.getElementById('toolbar').offsetTop - 4)`);
      await new Promise((r) => setTimeout(r, 300));
      await page.capture(join(opts.out, `${NAME}-warning.png`));
    }
    await page.send('Page.close');
  }
} finally {
  await browser.close();
}

const ms = (v) => `${v.toFixed(0)} ms`;
const figure = (what, v) => (what === 'heap' ? `${(v / 1e6).toFixed(0)} MB` : ms(v));
console.log(`${HOURS} hour${HOURS > 1 ? 's' : ''} at 20 Hz: ${FRAMES} frames, ${events} objects, flown and written in ${ms(flown)}`);
console.log(`page: ${(size / 1e6).toFixed(1)} MB (${size} bytes)${before ? `   (before: ${(statSync(before).size / 1e6).toFixed(1)} MB)` : ''}`);
const result = Object.fromEntries(Object.entries(figures).map(([what, list]) =>
  [what, what === 'cursor' ? Math.max(...list) : median(list)]));
for (const [what, v] of Object.entries(result))
  console.log(`${what.padEnd(28)} ${figure(what, v)}${was[what] ? `   (before: ${figure(what, median(was[what]))})` : ''}`);
if (before) console.log(`medians of ${figures.open.length} openings each, turn about; before: ${opts.before}`);
const slow = Object.entries(result).filter(([what, v]) => !what.startsWith(' ') && what !== 'heap' &&
  v > (what === 'open' ? LIMITS.open : what === 'cursor' ? LIMITS.cursor : LIMITS.zoom));
for (const [what, v] of slow) console.log(`FAIL ${what}: ${ms(v)} is lag`);
if (axe.length) console.log(`FAIL axe-core: ${axeText(axe)}`);
else if (opts.axe) console.log('axe-core: no serious or critical violation');
if (cut.length) console.log(`FAIL lane labels cut: ${cut.join('; ')}`);
const bad = slow.length + (axe.length ? 1 : 0) + (cut.length ? 1 : 0);
console.log(`${bad ? 0 : 1} passed, ${bad ? 1 : 0} failed`);
process.exit(bad ? 1 : 0);
