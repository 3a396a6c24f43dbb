// Opens the pages `simhost run --html` writes in headless Chromium and checks
// what a person would see there, against the same run's --json: no console
// error, no request, a plot per variable, a marker per event, the values
// under the cursor, a zoom that every plot follows. Saves a screenshot of
// each page.
//
//   node page_test.mjs --simhost BIN --plugins A,B --scenarios DIR --out DIR
//                      [--trap-plugin LIB] [--fpu-plugin LIB] [--only NAME.csv]
//                      [--screenshot PNG --screenshot-height PX]
//
// --trap-plugin adds a run with a plug-in that calls a service the host does
// not provide, --fpu-plugin one with a plug-in that leaves the FPU changed; --screenshot also saves the top of the (last) page there, for
// the README.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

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

// What the page should show, worked out from --json alone.
function expectations(objects) {
  const events = objects.filter((o) => o.event !== 'run' && o.event !== 'summary');
  const variables = new Set();
  for (const e of events) {
    if (e.event === 'row') for (const k of Object.keys(e.set)) if (!SCENARIO_KEYS.has(k)) variables.add(k);
    if (e.event === 'write') variables.add(e.variable);
  }
  const count = (pred) => events.filter(pred).length;
  return {
    summary: objects[objects.length - 1],
    events,
    variables,
    lanes: {
      text: count((e) => e.event === 'text'),
      sound: count((e) => e.event === 'sound-load' || e.event === 'sound-start'),
      camera: count((e) => e.event === 'camera' || e.event === 'camera-request'),
      key: count((e) => e.event === 'row' && e.set.key),
      trap: count((e) => e.event === 'trap'),
    },
  };
}

// The value of a variable the host holds after frame f, and the writes of f.
function variableAt(events, code, f) {
  let value;
  const writes = [];
  for (const e of events) {
    if (e.frame > f) break;
    if (e.event === 'row' && code in e.set) value = e.set[code];
    if (e.event === 'write' && e.variable === code) {
      value = e.after;
      if (e.frame === f) writes.push(e);
    }
  }
  return { value, writes };
}

// A point in a plot's drawing area at time t, scrolled into view (and the
// scroll seen by the page, two frames later).
async function pointAt(page, plot, t, summary) {
  return page.eval(`(async () => {
    const over = document.querySelector('[data-plot="${plot}"] .u-over');
    over.scrollIntoView({ block: 'center' });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const r = over.getBoundingClientRect();
    return { x: r.left + (${t} - ${summary.start}) / (${summary.end - summary.start}) * r.width,
             y: r.top + r.height / 2, left: r.left, width: r.width };
  })()`);
}

const readout = (page, group, series) =>
  page.eval(`document.querySelector('[data-readout="${group}"] [data-series="${series}"] .ro-val')?.textContent`);

async function openPage(browser, file) {
  const page = await browser.newPage();
  const url = pathToFileURL(resolve(file)).href;
  await page.open(url);
  await page.waitFor(`document.body.dataset.ready === 'true'`, 'the page to be ready');
  const others = page.requests.filter((u) => decodeURI(u) !== decodeURI(url));
  check(others.length === 0, `no request but the page itself; asked for ${others.join(', ')}`);
  return page;
}

async function checkScenario(browser, scenario, { name = basename(scenario, '.csv'), with: libs = plugins, status = 0, faultList } = {}) {
  const objects = simhost(['run', '--json', scenario, ...libs], status).trim().split('\n').map((l) => JSON.parse(l));
  const x = expectations(objects);
  if (faultList) check(x.summary[faultList]?.length > 0, `the run has ${faultList}`);
  const file = join(opts.out, `${name}.html`);
  const stdout = simhost(['run', '-q', '--html', file, scenario, ...libs], status);
  check(stdout === '', `-q prints nothing on stdout, printed ${stdout.length} bytes`);
  const page = await openPage(browser, file);

  // The header ends with the summary: each warning with its count, each trap.
  const facts = await page.eval(`document.getElementById('facts').textContent`);
  for (const w of x.summary.warnings)
    check(facts.includes(`"${w.text}" ${w.count} time`), `the header counts "${w.text}" ${w.count} times`);
  for (const t of x.summary.traps)
    check(facts.includes(`plug-in ${t.source} called service slot ${t.slot}`), `the header names ${t.source}'s trap at slot ${t.slot}`);
  // Every fault list of the summary, whatever its name, is in the header.
  for (const [name, list] of Object.entries(x.summary))
    if (name.endsWith('Faults'))
      for (const fault of list) check(facts.includes(fault), `the header shows the ${name} entry "${fault}"`);
  for (const f of x.summary.facts.filter((f) => f.fault))
    for (const line of f.lines) check(facts.includes(line.text), `the header shows the fault "${line.text}"`);

  // A plot per variable, each headed by its code and drawn.
  const plots = await page.eval(`[...document.querySelectorAll('[data-plot^="var-"]')].map((p) => ({
    id: p.dataset.plot, title: p.querySelector('h2 .title').textContent,
    drawn: p.querySelector('canvas')?.getBoundingClientRect().height > 0 }))`);
  check(JSON.stringify(plots.map((p) => p.title).sort()) === JSON.stringify([...x.variables].sort()),
    `one plot per variable: expected ${[...x.variables]}, the page has ${plots.map((p) => p.title)}`);
  check(plots.every((p) => p.drawn && p.id === `var-${p.title}`), 'every variable plot is drawn');
  for (const [plot, kind] of [['animations', 'animation'], ['eye', 'eye'], ['view', 'view']]) {
    const shown = await page.eval(`!!document.querySelector('[data-plot="${plot}"] canvas')`);
    check(shown === x.events.some((e) => e.event === kind), `a ${plot} plot exactly when the run has ${kind} events`);
  }

  // A marker per text shown; in the other lanes events of one frame share a
  // marker, which counts them. A text's marker says the text.
  const lanes = await page.eval(`Object.fromEntries(['text', 'sound', 'camera', 'key', 'trap'].map((k) =>
    [k, [...document.querySelectorAll('[data-plot="events"] .marker[data-kind="' + k + '"]')]
          .reduce((n, m) => n + Number(m.dataset.count), 0)]))`);
  check(JSON.stringify(lanes) === JSON.stringify(x.lanes),
    `events per lane: expected ${JSON.stringify(x.lanes)}, the page's markers count ${JSON.stringify(lanes)}`);
  const textMarkers = await page.eval(`document.querySelectorAll('[data-plot="events"] .marker[data-kind="text"]').length`);
  check(textMarkers === x.lanes.text, `a marker per text: ${x.lanes.text} texts, ${textMarkers} markers`);
  const firstText = x.events.find((e) => e.event === 'text');
  if (firstText) {
    const at = await page.eval(`(() => {
      const m = document.querySelector('[data-plot="events"] .marker[data-kind="text"]');
      m.scrollIntoView({ block: 'center' });
      const r = m.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height * 0.7 };
    })()`);
    await page.mouse('mouseMoved', at.x, at.y);
    const tip = await page.eval(`(() => { const t = document.getElementById('tooltip'); return t.hidden ? null : t.textContent; })()`);
    check(tip?.includes(firstText.text), `hovering the first text marker shows "${firstText.text}", showed ${tip}`);
  }

  // The cursor on the frame of the first write shows the value the host then
  // held, exactly, and the write itself; without writes, a row's value.
  const write = x.events.find((e) => e.event === 'write');
  const row = [...x.events].reverse().find((e) => e.event === 'row' && Object.keys(e.set).some((k) => x.variables.has(k)));
  const probe = write ? { code: write.variable, frame: write.frame }
                      : row && { code: Object.keys(row.set).find((k) => x.variables.has(k)), frame: row.frame };
  if (probe) {
    const t = x.summary.start + probe.frame / objects[0].rate;
    const p = await pointAt(page, `var-${probe.code}`, t, x.summary);
    await page.mouse('mouseMoved', p.x, p.y);
    await page.waitFor(`document.querySelector('.ro-time').textContent.includes('frame ${probe.frame} ')`, `the readout of frame ${probe.frame}`,
      `document.querySelector('.ro-time').textContent + ' at ' + ${JSON.stringify(JSON.stringify(p))}`);
    const want = variableAt(x.events, probe.code, probe.frame);
    const shown = await readout(page, `var-${probe.code}`, 'value');
    check(shown === String(want.value), `the cursor at frame ${probe.frame} shows ${probe.code} ${want.value}, showed ${shown}`);
    for (const w of want.writes) {
      const cell = await readout(page, `var-${probe.code}`, `writes:${w.source}`);
      const text = `${w.before ?? '(unset)'} -> ${w.after}`;
      check(cell?.includes(text), `the readout shows ${w.source}'s write ${text}, showed ${cell}`);
    }
    check((await page.eval(`document.querySelector('.ro-time').textContent`)).startsWith(seconds(t)),
      `the readout is at ${seconds(t)}`);
  }

  // Dragging across the middle half of the events plot zooms every plot
  // there; its markers are then those of that span.
  const events = await pointAt(page, 'events', x.summary.start, x.summary);
  const from = events.left + events.width * 0.25;
  const to = events.left + events.width * 0.75;
  await page.drag(from, events.y, to, events.y);
  await page.waitFor(`!document.getElementById('view-span').textContent.startsWith('${seconds(x.summary.start)} to ${seconds(x.summary.end)}')`, 'the zoom');
  const span = x.summary.end - x.summary.start;
  const [min, max] = (await page.eval(`document.getElementById('view-span').textContent`)).match(/[\d.]+/g).map(Number);
  const frame = 1 / objects[0].rate;  // the cursor, and so the drag, sits on frames
  check(Math.abs(min - (x.summary.start + span * 0.25)) <= frame / 2 + 0.002 &&
        Math.abs(max - (x.summary.start + span * 0.75)) <= frame / 2 + 0.002,
    `the drag zooms to the middle half, zoomed to ${min} to ${max}`);
  const texts = await page.eval(`document.querySelectorAll('[data-plot="events"] .marker[data-kind="text"]').length`);
  // The span shown is rounded to milliseconds: a text at its very edge may go either way.
  const inside = x.events.filter((e) => e.event === 'text' && e.t > min + 0.001 && e.t < max - 0.001).length;
  const edges = x.events.filter((e) => e.event === 'text' && e.t >= min - 0.001 && e.t <= max + 0.001).length;
  check(texts >= inside && texts <= edges, `zoomed in, the text markers are those of the span: ${inside} to ${edges}, the page has ${texts}`);
  await page.key('0');
  await page.waitFor(`document.getElementById('view-span').textContent.startsWith('${seconds(x.summary.start)} to ${seconds(x.summary.end)}')`, 'the whole run again');

  check(page.errors.length === 0, `no console error: ${page.errors.join('; ')}`);
  if (probe) {  // the screenshot shows the cursor where the check put it
    await page.eval('window.scrollTo(0, 0)');
    const t = x.summary.start + probe.frame / objects[0].rate;
    const events = await page.eval(`document.querySelector('[data-plot="events"] .u-over').getBoundingClientRect().top`);
    const p = await pointAt(page, 'events', t, x.summary);
    await page.eval('window.scrollTo(0, 0)');
    await page.mouse('mouseMoved', p.x, events + 2);
  }
  await page.screenshot(join(opts.out, `${name}.png`));
  if (opts.screenshot) await page.screenshot(opts.screenshot, Number(opts['screenshot-height']) || undefined);
  await page.send('Page.close');
}

// Names and texts from files go into the page as text: a scenario whose
// file name and aircraft are markup shows them as they are, and runs nothing.
async function checkMarkupIsText(browser) {
  const dir = join(opts.out, 'markup');
  mkdirSync(dir, { recursive: true });
  const scenario = join(dir, '<img src=x onerror=window.__xss=1>.csv');
  const aircraft = ['<img src=x onerror=__xss=2>', '</script><u id=inj>u</u><!--'];  // at most 31 bytes
  writeFileSync(scenario, `t,aircraft,rpm1\n0,"${aircraft[0]}",800\n0.2,"${aircraft[1]}"\n0.4\n`);
  const file = join(dir, 'markup.html');
  simhost(['run', '-q', '--html', file, scenario, ...plugins]);
  const page = await openPage(browser, file);
  const seen = await page.eval(`({
    xss: window.__xss, elements: document.querySelectorAll('img, #inj').length, scripts: document.scripts.length,
    scenario: document.getElementById('scenario-name').textContent })`);
  check(seen.xss === undefined && seen.elements === 0 && seen.scripts === 3, `markup in texts runs nothing: ${JSON.stringify(seen)}`);
  check(seen.scenario === scenario, `the scenario's name is shown as it is: ${seen.scenario}`);
  const summary = { start: 0, end: 0.4 };
  for (const [k, t] of [[0, 0.1], [1, 0.3]]) {
    const p = await pointAt(page, 'bands', t, summary);
    await page.mouse('mouseMoved', p.x, p.y);
    await page.waitFor(`document.querySelector('.ro-time').textContent.startsWith('${seconds(Math.round(t * 20) / 20)}')`, `the readout at ${t} s`);
    const shown = await readout(page, 'camera', 'aircraft');
    check(shown === aircraft[k], `the aircraft is shown as it is: ${aircraft[k]}, showed ${shown}`);
  }
  check(page.errors.length === 0, `no console error: ${page.errors.join('; ')}`);
  await page.send('Page.close');
}

const cases = readdirSync(opts.scenarios)
  .filter((f) => f.endsWith('.csv') && (!opts.only || f === opts.only)).sort()
  .map((f) => [f, (browser) => checkScenario(browser, join(opts.scenarios, f))]);
if (!opts.only) cases.push(['markup in file texts', checkMarkupIsText]);
// Its page is written all the same, and shows the traps in their lane and in
// the summary.
if (opts['trap-plugin'])
  cases.push(['a plug-in that calls a missing service', (browser) => checkScenario(browser,
    join(opts.scenarios, 'cold-oil-run-up.csv'), { name: 'trap', with: [opts['trap-plugin'], ...plugins], status: 3 })]);
if (opts['fpu-plugin'])
  cases.push(['a plug-in that leaves the FPU changed', (browser) => checkScenario(browser,
    join(opts.scenarios, 'cold-oil-run-up.csv'), { name: 'fpu', with: [opts['fpu-plugin'], ...plugins], status: 3, faultList: 'fpuFaults' })]);

let passed = 0;
let failed = 0;
const browser = await Browser.launch();
try {
  for (const [name, run] of cases) {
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
