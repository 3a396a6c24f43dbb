// simhost live in headless Chromium, as a person flies it: sets the KT-27
// with cold oil and a high throttle from the page's controls and sees the
// cut and the warning appear, the throttle control moved back; presses the
// keys with and without the modifier and sees the eye move; sends bad
// input and sees the error, with nothing recorded; pauses and steps; ends
// the flight and downloads the recording, which `simhost run --json` flies
// to the same events, frame for frame, and the same summary. With
// --crash-plugin, a plug-in that crashes mid-flight: the page says which
// and where, and the recording up to there is kept; with --exit-plugin, the
// same of one that ends the process with exit code 0 and no word; with --contract-plugin,
// one that breaks the calling contract: the flight ends with the fault's
// line, on the page too, and run of the recording meets the same fault at
// the same frame; with --unmodelled-plugin, one that calls service slots not
// modelled here: each is answered, its first call shown and counted, and the
// flight goes on. The flight by hand is flown with --model none, so that the
// engine stays where the person sets it; a second flight asks the tester's
// question with the engine model, on by default: the throttle pulled back
// while the oil is still cold, the engine slowing, the cuts stopping, and
// run of the recording with the options its header gives flying to the same
// events. Prints the latency of the changes made, from the click to its
// effect drawn on the page.
//
//   node live_test.mjs --simhost BIN --plugins EYEPOINT,ENGINEWATCH --out DIR
//                      [--wine SCRIPT] [--crash-plugin LIB] [--exit-plugin LIB] [--contract-plugin LIB] [--unmodelled-plugin LIB] [--latency N]
//                      [--screenshot PNG] [--model-screenshot PNG] [--shots DIR] [--axe AXE.JS]
//
// --axe runs axe-core's rules on the page idle and during the cut: no
// serious or critical violation may be left.
// --wine runs BIN (simhost.exe) under that script, for the Win32 DLLs.
// --latency flies once more for the README's figure: N key presses, one
// every 137 ms (out of step with the frames), each timed from the press to
// the eye's new place drawn on the page.
// --screenshot saves the page mid-flight for the README, --model-screenshot
// the flight with the engine model after the throttle was pulled back; --shots saves
// live-flight.png, live-ended.png (and live-crash.png) there.
import { existsSync, mkdirSync, readFileSync, rmSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { axeText, axeViolations } from './axe.mjs';
import { Browser } from './cdp.mjs';
import { Live, simhostCommand, simhostRun } from './live_simhost.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['simhost', 'plugins', 'out']) if (!opts[name]) throw new Error(`--${name} is required`);
const out = resolve(opts.out);
mkdirSync(out, { recursive: true });
const plugins = opts.plugins.split(',').map((p) => resolve(p));
const command = simhostCommand(opts);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const target = opts.wine ? 'Win32 DLLs under Wine' : 'native plug-ins';

let failed = 0;
function check(ok, what) {
  console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) ++failed;
  return ok;
}

// The page's parts, by what a person sees.
const held = (page, column) => page.eval(`document.querySelector('[data-column="${column}"] .ctl-host').textContent`);
const heldNumber = async (page, column) => Number(await held(page, column));
// Types into a control's field and presses Enter.
const type = (page, column, text) => page.eval(`(() => {
  const form = document.querySelector('[data-column="${column}"]');
  const field = form.querySelector('input.value');
  field.focus();
  field.value = ${JSON.stringify(text)};
  form.requestSubmit();
  field.blur();
})()`);
// Moves a control's slider and lets it go.
const slide = (page, column, value) => page.eval(`(() => {
  const s = document.querySelector('[data-column="${column}"] input[type=range]');
  s.value = ${JSON.stringify(String(value))};
  s.dispatchEvent(new Event('input'));
  s.dispatchEvent(new Event('change'));
})()`);
const click = (page, selector) => page.eval(`document.querySelector(${JSON.stringify(selector)}).click()`);
const recordingRows = (page) => page.eval(`livePage.recording.split('\\n').filter((l) => /^[0-9]/.test(l)).length`);
const frame = (page) => page.eval('livePage.frame');
// The options a recording's header says to fly it again with: "Fly it
// again: simhost run --rate 20 --model engine THIS-FILE ...".
const againOptions = (text) => /^# Fly it again: simhost run (.*) THIS-FILE /m.exec(text)[1].split(' ');

// axe-core on the page as it is now, if --axe gave its script.
async function accessible(page, when) {
  if (!opts.axe) return;
  const found = await axeViolations(page, opts.axe);
  check(found.length === 0, `axe-core: no serious or critical violation ${when}${found.length ? `: ${axeText(found)}` : ''}`);
}

// The changes that reach screen readers (live regions and alerts) in `ms`.
const spoken = (page, ms) => page.eval(`new Promise((resolve) => {
  let n = 0;
  const o = new MutationObserver((list) => { for (const m of list) if (m.target.closest?.('[aria-live]:not([aria-live="off"]), [role="alert"]') || m.target.parentElement?.closest('[aria-live]:not([aria-live="off"]), [role="alert"]')) ++n; });
  o.observe(document.body, { subtree: true, childList: true, characterData: true });
  setTimeout(() => { o.disconnect(); resolve(n); }, ${ms});
})`);

async function openLive(browser, live, flying = true) {
  const page = await browser.newPage();
  await page.open(live.url);
  await page.waitFor(`document.body.dataset.ready === 'true'${flying ? ' && livePage.frame >= 0' : ''}`, 'the page');
  return page;
}

// ------------------------------------------------------------ a flight by hand

async function flight(browser) {
  console.log(`simhost live, ${target}:`);
  const record = join(out, 'recording.csv');
  const downloads = join(out, 'downloads');
  rmSync(downloads, { recursive: true, force: true });
  mkdirSync(downloads, { recursive: true });
  const live = await Live.start(command, ['--model', 'none', '--force', '--record', record, ...plugins]);
  const page = await openLive(browser, live);
  await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await accessible(page, 'idle');
  // The bundled start: on the ground at idle with the oil cold, every input set.
  await page.waitFor(`document.querySelector('[data-column="rpm1"] .ctl-host').textContent === '700'`, 'the start\'s values');
  const start = await page.eval(`({ text: document.getElementById('start').textContent,
    unset: [...document.querySelectorAll('#inputs .ctl-row.unset')].map((r) => r.dataset.column),
    held: Object.fromEntries(['aircraft', 'camera', 'rpm1', 'oilT', 'thro'].map((c) => [c, document.querySelector('[data-column="' + c + '"] .ctl-host').textContent])) })`);
  check(start.text === 'Started from ground-idle-cold-oil.csv, its rows at its first time.' && start.unset.length === 0 &&
    JSON.stringify(start.held) === '{"aircraft":"KT-27","camera":"intr","rpm1":"700","oilT":"20","thro":"0"}',
    `the flight starts on the ground at idle with the oil cold, every control set: ${JSON.stringify(start)}`);
  // On a phone the pilot's screen is in the first screenful.
  await page.viewport(390, 844, true);
  await sleep(100);
  const screenTop = await page.eval(`document.getElementById('screen').getBoundingClientRect().top`);
  check(screenTop < 500, `at 390x844 the pilot's screen starts at y = ${screenTop}, in sight`);
  await page.send('Emulation.clearDeviceMetricsOverride');

  // A name that is markup stays text, on the page and in what it lists.
  const markup = '<b id=inj>x</b><img src=x>';
  await type(page, 'aircraft', markup);
  await page.waitFor(`document.querySelector('[data-column="aircraft"] .ctl-host').textContent === ${JSON.stringify(markup)}`,
    'the name as the host holds it');
  check(await page.eval(`!document.getElementById('inj') && !document.querySelector('#live img, #page img')`), 'a name that is markup is shown as text');

  // The KT-27 on the interior camera, cold oil, a high throttle, then the
  // engine opened up past 2000 rpm with the slider.
  await type(page, 'aircraft', 'KT-27');
  await type(page, 'camera', 'intr');
  await type(page, 'oilT', '20');
  await type(page, 'eCHT', '60');
  await type(page, 'rpm1', '800');
  await type(page, 'thro', '0.9');
  await page.waitFor(`document.querySelector('[data-column="thro"] .ctl-host').textContent === '0.9'`,
    'the host to hold the throttle set', `document.querySelector('[data-column="thro"] .ctl-host').textContent`);
  // The throttle's slider keeps the focus, as after a person let it go.
  await page.eval(`document.querySelector('[data-column="thro"] input[type=range]').focus()`);
  check(await page.eval(`document.getElementById('screen').textContent.includes('no text shown')`), 'no warning before the engine is opened up');
  await slide(page, 'rpm1', 2200);
  await page.waitFor(`document.getElementById('screen').textContent.includes('Oil T too low!')`, 'the warning on the pilot\'s screen',
    `document.getElementById('screen').textContent`);
  check(true, 'the warning "Oil T too low!" is on the pilot\'s screen');
  await page.waitFor(`Number(document.querySelector('[data-column="thro"] .ctl-host').textContent) < 0.9`, 'the throttle cut');
  const cut = await heldNumber(page, 'thro');
  check(cut < 0.9, `the cut: the host's throttle is down to ${cut}`);
  await page.waitFor(`Number(document.querySelector('[data-column="thro"] input[type=range]').value) < 0.9`, 'the slider to follow the cut',
    `document.querySelector('[data-column="thro"] input[type=range]').value`, 5000).catch(() => {});
  const field = await page.eval(`Number(document.querySelector('[data-column="thro"] input.value').value)`);
  const slider = await page.eval(`Number(document.querySelector('[data-column="thro"] input[type=range]').value)`);
  const focused = await page.eval(`document.activeElement === document.querySelector('[data-column="thro"] input[type=range]')`);
  check(field < 0.9 && slider < 0.9 && focused, `the throttle's field (${field}) and its slider (${slider}), which has the focus (${focused}), moved back with it`);
  await page.eval('document.activeElement.blur()');
  // Cutting frame after frame, the page tells screen readers of the
  // warning once, not at every frame; the log keeps the first cut, and
  // axe-core finds nothing serious.
  const said = await spoken(page, 2000);
  check(said <= 3, `in two seconds of cuts the live regions change ${said} times, at most 3`);
  check(await page.eval(`[...document.querySelectorAll('#log li')].some((li) => li.textContent.includes('write thro 0.9 -> 0.72, then '))`),
    'after forty frames of cuts the log still begins them with the first, write thro 0.9 -> 0.72, and counts on');
  await accessible(page, 'during the cut');
  // The log keeps the latest 40 lines: on a busy machine later cuts and
  // texts may have pushed the first one out by now, so it is looked for in
  // the flight's events, and the log must list the cuts as they come.
  check(await page.eval(`livePage.data.events.find((e) => e.event === 'write')?.what === 'write thro 0.9 -> 0.72'`) &&
        await page.eval(`[...document.querySelectorAll('#log li')].some((li) => li.textContent.includes('write thro '))`),
    'the first cut is write thro 0.9 -> 0.72, and the log lists the cuts');
  check(await page.eval(`document.getElementById('sound-now').textContent.includes('test.wav')`), 'the warning sound is loaded and started');
  check(await page.eval(`livePage.data.lanes.some((l) => l.kind === 'text' && l.label === 'Oil T too low!')`), 'the warning has its lane');
  await type(page, 'rpm1', '1800');  // below 2000: no more cuts

  // Keys: the arrows turn the view, with the modifier they move the eye.
  await page.waitFor('livePage.view && livePage.eye', 'the first camera pass');
  const eye0 = await page.eval('livePage.eye');
  const view0 = await page.eval('livePage.view');
  await page.eval('document.activeElement.blur()');  // the keys go to the plug-ins while no field has the focus
  await page.key('ArrowLeft');
  await page.waitFor(`livePage.view.heading !== ${view0.heading}`, 'the view to turn',
    `JSON.stringify([document.activeElement.outerHTML.slice(0, 80), document.getElementById('error').textContent, livePage.view, livePage.frame])`);
  const view1 = await page.eval('livePage.view');
  check(Math.abs(view1.heading - view0.heading + Math.PI / 180) < 1e-6, `Left turns the view 1 degree left: heading ${view0.heading} -> ${view1.heading}`);
  check(JSON.stringify(await page.eval('livePage.eye')) === JSON.stringify(eye0), 'and leaves the eye where it was');
  await page.key('ArrowDown', 8);  // Shift: the modifier
  await page.waitFor(`livePage.eye[2] !== ${eye0[2]}`, 'the eye to rise');
  const eye1 = await page.eval('livePage.eye');
  check(Math.abs(eye1[2] - eye0[2] - 0.1) < 1e-9, `Shift+Down raises the eye 0.1: z ${eye0[2]} -> ${eye1[2]}`);
  await page.eval(`document.getElementById('modifier').click()`);
  await click(page, '#keys [data-key="77"]');  // the button, with the modifier box
  await page.waitFor(`livePage.eye[0] !== ${eye1[0]} || livePage.eye[2] !== ${eye1[2]}`, 'the eye to move on the button');
  const eye2 = await page.eval('livePage.eye');
  check(true, `the Right button with the modifier moves the eye: ${eye1.join(', ')} -> ${eye2.join(', ')}`);
  await page.eval(`document.getElementById('modifier').click()`);
  check(await page.eval(`document.getElementById('eye-text').textContent.startsWith('eye ')`), 'the eye\'s place and view are written under its drawings');
  await page.key('End');
  await page.waitFor('livePage.view.heading === 0 && livePage.view.pitch === 0', 'End', 'JSON.stringify(livePage.view)');
  check(true, 'End turns the view back to straight ahead');

  // Bad input: the server's words on the page, and nothing recorded.
  const rows = await recordingRows(page);
  for (const [column, text, words] of [['rpm1', 'abc', 'not a number'], ['aircraft', 'K'.repeat(40), 'longer than 31 bytes'],
    ['sound', '1.5', 'sound']]) {
    await type(page, column, text);
    await page.waitFor(`!document.getElementById('error').hidden && document.getElementById('error').textContent.includes(${JSON.stringify(words)})`,
      `the error for ${column} ${text.slice(0, 8)}`, `document.getElementById('error').textContent`);
    check(true, `bad input is shown: ${await page.eval(`document.getElementById('error').textContent`)}`);
  }
  await page.eval(`(() => { document.getElementById('new-code').value = 'ab'; document.getElementById('new-value').value = '1'; document.getElementById('add-code').requestSubmit(); })()`);
  await page.waitFor(`document.getElementById('error').textContent.includes('ab')`, 'the error for an unknown code');
  check(true, `an unknown code is refused: ${await page.eval(`document.getElementById('error').textContent`)}`);
  await sleep(200);
  check(await recordingRows(page) === rows, `bad input records nothing (${rows} rows before and after)`);
  check(await heldNumber(page, 'rpm1') === 1800, 'and changes nothing: the host still holds rpm1 1800');
  // Another code, added by name.
  await page.eval(`(() => { document.getElementById('new-code').value = 'fuel'; document.getElementById('new-value').value = '42.5'; document.getElementById('add-code').requestSubmit(); })()`);
  await page.waitFor(`document.querySelector('[data-column="fuel"] .ctl-host')?.textContent === '42.5'`, 'the code added by name');
  check(true, 'a code added by name, "fuel", gets its control and the host holds it');
  // A throttle outside 0 to 1 is taken, and marked on its control and in the log.
  await type(page, 'thro', '-5');
  await page.waitFor(`document.querySelector('[data-column="thro"] .ctl-host').textContent === '-5'`, 'the host to hold -5');
  await page.waitFor(`document.querySelector('[data-column="thro"]').classList.contains('outside')`, 'the mark', 'false', 3000).catch(() => {});
  const edge = await page.eval(`({ mark: document.querySelector('[data-column="thro"]').classList.contains('outside'), text: document.querySelector('[data-column="thro"] .ctl-edge').textContent,
    log: [...document.querySelectorAll('#log mark.edge')].map((m) => m.textContent) })`);
  check(edge.mark && edge.text === 'outside 0 to 1' && edge.log.includes('thro outside 0 to 1'), `thro -5 is taken and marked: ${JSON.stringify(edge)}`);
  await type(page, 'thro', '0.5');
  await page.waitFor(`!document.querySelector('[data-column="thro"]').classList.contains('outside')`, 'the mark to go at 0.5');

  if (opts.screenshot) await page.screenshot(opts.screenshot, 1500);
  if (opts.shots) await page.screenshot(join(opts.shots, 'live-flight.png'), 1500);

  // Pause, a single step, and on again.
  await click(page, '#pause');
  await page.waitFor(`livePage.state.paused`, 'the pause');
  const paused = await frame(page);
  await sleep(300);
  check(await frame(page) === paused, `paused, no frame is flown (frame ${paused})`);
  await click(page, '#step');
  await page.waitFor(`livePage.frame === ${paused + 1}`, 'a single step');
  await sleep(200);
  check(await frame(page) === paused + 1, `a step flies one frame (${paused} -> ${paused + 1})`);
  await click(page, '#faster');
  await page.waitFor(`livePage.state.speed === 2`, 'faster');
  await click(page, '#pause');
  await page.waitFor(`!livePage.state.paused && livePage.frame > ${paused + 2}`, 'the flight to go on');
  check(true, 'twice as fast in real time, and on again');

  // The end, the recording downloaded, and run of it.
  await click(page, '#end');
  await page.waitFor(`livePage.over !== null && livePage.data.summary !== null`, 'the end of the flight');
  const over = await page.eval(`document.getElementById('alerts').textContent`);
  check(over.includes('The flight is over: ended from the page.') && /The recording, \S*recording\.csv, is whole\./.test(over) && over.includes('Ctrl+C in simhost\'s terminal ends simhost'),
    `the page says the flight is over, the recording is whole, and how simhost ends: ${over}`);
  if (opts.shots) await page.screenshot(join(opts.shots, 'live-ended.png'), 1100);
  await click(page, '#download');
  const file = join(downloads, 'live-recording.csv');
  for (let i = 0; i < 100 && !existsSync(file); ++i) await sleep(50);
  await sleep(100);
  const downloaded = existsSync(file) ? readFileSync(file, 'utf8') : '';
  const written = readFileSync(record, 'utf8');
  check(downloaded.length > 0 && downloaded === written, `the download is the recording --record wrote (${written.split('\n').length} lines)`);
  check(/^# Flown by hand with simhost live on \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC, at 20 Hz\.\n# Plug-ins, in load order: /.test(written),
    'its header comments name the date and the plug-ins');

  const own = `http://127.0.0.1:${live.port}/`;
  const others = page.requests.filter((u) => !u.startsWith(own) && !u.startsWith('blob:'));
  check(others.length === 0, `the page asked nothing of anyone but its server${others.length ? `: ${others.join(', ')}` : ''}`);
  const errors = page.errors.filter((e) => !/status of 400/.test(e));
  check(errors.length === 0, `no error on the page but the refusals it showed${errors.length ? `: ${errors.join('; ')}` : ''}`);

  const events = await page.eval('JSON.stringify(livePage.data.events)');
  const summary = await page.eval('JSON.stringify(livePage.data.summary)');
  const latencies = await page.eval('livePage.latencies');
  const end = await live.stop();
  check(end.code === 0, `Ctrl+C ends simhost with exit code 0 (${end.code})`);
  writeFileSync(join(out, 'live-events.json'), events);

  const run = simhostRun(command, ['run', '--json', record, ...plugins]);
  check(run.status === 0, `simhost run --json of the recording: exit ${run.status} ${run.stderr}`);
  const objects = run.stdout.trim().split('\n').map((l) => JSON.parse(l));
  const ran = objects.filter((o) => o.event !== 'run' && o.event !== 'summary');
  const flown = JSON.parse(events);
  let first = -1;
  for (let i = 0; i < Math.max(ran.length, flown.length) && first < 0; ++i)
    if (JSON.stringify(ran[i]) !== JSON.stringify(flown[i])) first = i;
  check(first < 0, `run gives the live flight's ${flown.length} events, frame for frame`
    + (first < 0 ? '' : `; they part at ${first}:\n      live ${JSON.stringify(flown[first])}\n      run  ${JSON.stringify(ran[first])}`));
  check(JSON.stringify(objects[objects.length - 1]) === summary, 'and the same summary');
  const keys = flown.filter((e) => e.event === 'row' && e.set.key).map((e) => `${e.set.key.code}+${e.set.key.modifier}`);
  check(keys.join(' ') === '75+0 80+1 77+1 79+0', `the keys are rows of their own: ${keys.join(' ')}`);
  return latencies;
}

// ------------------------------------------------------------ a plug-in that crashes

// `library` crashes, or ends the process quietly, in its third update;
// `says`, what the page and simhost say of it.
async function crash(browser, library, says) {
  console.log(`a plug-in that ends the process, ${library}, ${target}:`);
  const record = join(out, 'crash-recording.csv');
  const live = await Live.start(command, ['--paused', '--force', '--record', record, plugins[0], resolve(library)]);
  const page = await openLive(browser, live, false);
  await type(page, 'aircraft', 'KT-27');
  await click(page, '#pause');  // go on: the third update crashes
  await page.waitFor(`document.getElementById('alerts').textContent.includes('The flight ended')`, 'the page to say the plug-in ended it',
    `document.getElementById('alerts').textContent`);
  const said = await page.eval(`document.getElementById('alerts').textContent`);
  check(says.test(said), `the page names it: ${said}`);
  if (opts.shots) await page.screenshot(join(opts.shots, 'live-crash.png'), 700);
  const end = await live.exited;
  check(end.code === 3 && says.test(live.stderr), `simhost ends with exit code 3 (${end.code}) and the line: ${live.stderr.trim()}`);
  const kept = readFileSync(record, 'utf8');
  check(/\n0\n# The start, from ground-idle-cold-oil\.csv\.\n(0,[^\n]*\n)+0,KT-27\n$/.test(kept), 'the recording up to there is kept: the start and the aircraft set in frame 0');
  const run = simhostRun(command, ['run', '--json', record, plugins[0]]);
  check(run.status === 0, `and it is a scenario run flies (exit ${run.status})`);
  await page.send('Page.close').catch(() => {});
}

// ------------------------------------------------------------ many tabs

// More tabs of one flight than the browser opens connections to a host:
// each has its one connection, and a change from the last is made, answered
// and seen in every tab.
async function tabs(browser) {
  console.log(`eight tabs of one flight, ${target}:`);
  const live = await Live.start(command, plugins);
  const pages = [];
  for (let i = 0; i < 8; ++i) pages.push(await openLive(browser, live));
  await type(pages[7], 'thro', '0.42');
  for (const [i, page] of pages.entries())
    await page.waitFor(`JSON.stringify(livePage.world?.variables?.thro ?? null).includes('0.42')`, `tab ${i + 1} to have the change`,
      'JSON.stringify(livePage.world?.variables?.thro)');
  check(await pages[7].eval(`!document.getElementById('error').textContent`), 'a change from the eighth tab is made, and every tab has it');
  for (const page of pages) await page.send('Page.close').catch(() => {});
  await live.stop();
}

// ------------------------------------------------------------ a plug-in that breaks the contract

async function contract(browser) {
  console.log(`a plug-in that breaks the calling contract, ${target}:`);
  const record = join(out, 'contract-recording.csv');
  const faulty = resolve(opts['contract-plugin']);
  const live = await Live.start(command, ['--paused', '--force', '--record', record, faulty]);
  const page = await openLive(browser, live, false);
  await type(page, 'aircraft', 'KT-27');
  await click(page, '#pause');  // go on: its first update leaves the FPU changed
  await page.waitFor('livePage.over !== null', 'the flight to end on the fault', `document.getElementById('alerts').textContent`);
  const said = await page.eval(`document.getElementById('alerts').textContent`);
  check(/x87 control word/.test(said), `the page says why: ${said.slice(0, 200)}`);
  const flown = await page.eval('JSON.stringify(livePage.data.events)');
  const end = await live.stop();
  check(end.code === 3, `simhost ends with exit code 3 (${end.code}): ${live.stderr.trim().split('\n').pop()}`);
  const kept = readFileSync(record, 'utf8');
  check(/# The flight stopped here, on a breach of the calling contract: .*\n# This row only ends the recording: the live flight did not apply it\.\n0\n$/.test(kept),
    'the recording ends in the frame of the breach, saying why');
  // Run meets the same breach in the same frame; the row that ends the
  // recording is the one event it has beyond the flight's.
  check(againOptions(kept).join(' ') === '--rate 20 --model engine', `the header says to fly it again with the engine model: ${againOptions(kept)}`);
  const run = simhostRun(command, ['run', ...againOptions(kept), '--json', record, faulty]);
  const ran = run.stdout.trim().split('\n').map((l) => JSON.parse(l)).filter((o) => o.event !== 'run' && o.event !== 'summary');
  const ending = (e) => e.event === 'row' && (e.comments || []).some((c) => c.startsWith('This row only ends the recording'));
  check(run.status === 3 && ran.filter(ending).length === 1 && JSON.stringify(ran.filter((e) => !ending(e))) === flown,
    `run of it meets the same breach (exit ${run.status}) after the same ${ran.length - 1} events and the recording's last row`);
  await page.send('Page.close').catch(() => {});
}

// ------------------------------------------------------------ the tester's question, with the engine model

// "What if I pull the throttle back while the oil is still cold?" With the
// model the engine follows the throttle: opened up, it passes 2000 rpm and
// Enginewatch cuts; pulled back, the engine slows, the cuts stop and the
// warning goes, while the oil warms on slowly.
async function pullBack(browser) {
  console.log(`the throttle pulled back with cold oil, with the engine model, ${target}:`);
  const record = join(out, 'model-recording.csv');
  const live = await Live.start(command, ['--force', '--record', record, ...plugins]);
  check(live.stdout.includes("with the stand-in's engine model"), `simhost live says the model is on: ${live.stdout.split('\n')[0]}`);
  const page = await openLive(browser, live);
  await page.waitFor(`/model\\s*engine, the stand-in's own/.test(document.getElementById('facts').textContent)`, 'the header to say so',
    `document.getElementById('facts').textContent`);
  check(true, 'the page\'s header says so');
  await page.waitFor(`document.querySelector('[data-column="rpm1"] .ctl-host').textContent === '700'`, 'a cold engine at idle');
  check(true, 'the engine starts cold, at idle: rpm1 700');
  await type(page, 'aircraft', 'KT-27');
  await type(page, 'oilT', '20');
  await type(page, 'thro', '0.9');
  // The engine runs up by itself; past 2000 rpm the cuts begin.
  await page.waitFor(`livePage.data.events.some((e) => e.event === 'write' && e.variable === 'thro')`, 'the first cut',
    `document.querySelector('[data-column="rpm1"] .ctl-host').textContent`);
  const firstCut = await page.eval(`livePage.data.events.find((e) => e.event === 'write' && e.variable === 'thro')`);
  const typed = await page.eval(`livePage.data.events.find((e) => e.event === 'row' && e.set.thro === 0.9).frame`);
  check(firstCut.frame > typed + 10, `the engine took ${firstCut.frame - typed} frames to pass 2000 rpm before the first cut, ${firstCut.what}`);
  await page.waitFor(`document.getElementById('screen').textContent.includes('Oil T too low!')`, 'the warning on the pilot\'s screen');
  check(true, 'the warning "Oil T too low!" is on the pilot\'s screen');
  // The throttle pulled back: the engine slows, the cuts stop (the frame
  // the change lands in may still cut it once more).
  await type(page, 'thro', '0.5');
  await page.waitFor(`Number(document.querySelector('[data-column="rpm1"] .ctl-host').textContent) < 1800`, 'the engine to slow',
    `document.querySelector('[data-column="rpm1"] .ctl-host').textContent`);
  const cuts = () => page.eval(`livePage.data.events.filter((e) => e.event === 'write' && e.variable === 'thro').length`);
  const n = await cuts();
  const pulled = await frame(page);
  await page.waitFor(`livePage.frame >= ${pulled + 40} && !document.getElementById('screen').textContent.includes('Oil T too low!')`,
    'the warning to go', `document.getElementById('screen').textContent`);
  check(await cuts() === n, `no cut after the pull-back: still ${n}, and the warning is gone from the pilot's screen`);
  const rpm = await heldNumber(page, 'rpm1');
  const oil = await heldNumber(page, 'oilT');
  const thro = await heldNumber(page, 'thro');
  check(thro <= 0.5 && thro >= 0.4 && Math.abs(rpm - (700 + 2000 * thro)) < 150,
    `the engine heads for what the throttle left, ${700 + 2000 * thro} rpm at ${thro}: ${rpm}`);
  check(oil > 20 && oil < 45, `the oil warms, still cold: ${oil}`);
  check(await page.eval(`[...document.querySelectorAll('[data-plot="var-rpm1"] .key-item')].some((k) => k.textContent === 'host (model)')`),
    'the rpm1 plot shows the host\'s value as host (model)');
  if (opts['model-screenshot']) await page.screenshot(opts['model-screenshot'], 1500);
  if (opts.shots) await page.screenshot(join(opts.shots, 'live-model.png'), 1500);

  await click(page, '#end');
  await page.waitFor(`livePage.over !== null && livePage.data.summary !== null`, 'the end of the flight');
  const events = await page.eval('JSON.stringify(livePage.data.events)');
  const summary = await page.eval('JSON.stringify(livePage.data.summary)');
  const end = await live.stop();
  check(end.code === 0, `Ctrl+C ends simhost with exit code 0 (${end.code})`);
  // The recording says how to fly it again; run with that gives the same
  // events, frame for frame, and without the model it does not.
  const written = readFileSync(record, 'utf8');
  check(/^# With the stand-in's engine model \(--model engine\): fly it with the same option\.$/m.test(written) &&
        againOptions(written).join(' ') === '--rate 20 --model engine', 'its header carries the option, in the line that flies it again');
  const run = simhostRun(command, ['run', ...againOptions(written), '--json', record, ...plugins]);
  check(run.status === 0, `simhost run ${againOptions(written).join(' ')} --json of the recording: exit ${run.status} ${run.stderr}`);
  const objects = run.stdout.trim().split('\n').map((l) => JSON.parse(l));
  const ran = objects.filter((o) => o.event !== 'run' && o.event !== 'summary');
  const flown = JSON.parse(events);
  let first = -1;
  for (let i = 0; i < Math.max(ran.length, flown.length) && first < 0; ++i)
    if (JSON.stringify(ran[i]) !== JSON.stringify(flown[i])) first = i;
  check(first < 0 && flown.some((e) => e.event === 'model'), `run gives the live flight's ${flown.length} events, the model's among them, frame for frame`
    + (first < 0 ? '' : `; they part at ${first}:\n      live ${JSON.stringify(flown[first])}\n      run  ${JSON.stringify(ran[first])}`));
  check(JSON.stringify(objects[objects.length - 1]) === summary, 'and the same summary');
  // Without the option the engine is not there: the flight is another.
  const open = simhostRun(command, ['run', '--json', record, ...plugins]);
  const openLoop = open.stdout.trim().split('\n').map((l) => JSON.parse(l)).filter((o) => o.event === 'write' && o.variable === 'thro').length;
  check(openLoop === 0, `without the option, run of it has no engine to pass 2000 rpm: ${openLoop} cuts`);
}

// ------------------------------------------------------------ a plug-in that calls slots not modelled here

async function unmodelled(browser) {
  console.log(`a plug-in that calls service slots not modelled here, ${target}:`);
  const live = await Live.start(command, [resolve(opts['unmodelled-plugin'])]);
  const page = await openLive(browser, live);
  await page.waitFor('livePage.frame >= 20 && JSON.stringify(livePage.facts || []).includes("slot 12 (")',
    'twenty frames and the calls counted', 'livePage.frame');
  const unmodelled = await page.eval(`livePage.data.events.filter((e) => e.event === 'trap').map((e) => e.slot)`);
  check(JSON.stringify(unmodelled) === '[400,12]', `each slot's first call is one event: ${unmodelled}`);
  const facts = JSON.stringify(await page.eval('livePage.facts'));
  check(/trap_plugin called service slot 12 \(\d+ times\), not modelled here: answered with 0/.test(facts),
    'the facts count the calls, answered');
  check(await page.eval('livePage.over === null'), 'and the flight goes on');
  const end = await live.stop();
  check(end.code === 0, `simhost ends with exit code 0 (${end.code}): ${live.stderr.trim()}`);
  // Ctrl+C ended it: simhost has ended, and without --record there is no file.
  await page.waitFor('livePage.over !== null', 'the end to reach the page', 'null', 5000).catch(() => {});
  const over = await page.eval(`document.getElementById('alerts').textContent`);
  check(/The flight is over: stopped by [^;]+; simhost has ended\. Its recording can be downloaded here\./.test(over) && !over.includes('Ctrl+C in') && !over.includes('is whole'),
    `after Ctrl+C the page says simhost has ended, and names no file: ${over}`);
  await page.send('Page.close').catch(() => {});
}

// ------------------------------------------------------------ --from

// --from starts the flight from a scenario's rows at its first time, shown
// in the controls; a scenario that cannot be read is one line and exit 2.
async function from(browser) {
  console.log(`live --from, ${target}:`);
  const scenario = join(out, 'from.csv');
  writeFileSync(scenario, 't,aircraft,camera,rpm1,oilT,thro\n# Warm and ready.\n0.5,KT-27,cock,1200,55,0.4\n0.5,,,,,0.45\n1,,,2500\n');
  const live = await Live.start(command, ['--model', 'none', '--from', scenario, ...plugins]);
  const page = await openLive(browser, live);
  await page.waitFor(`document.querySelector('[data-column="thro"] .ctl-host').textContent === '0.45'`, 'the start from the scenario',
    `document.querySelector('[data-column="thro"] .ctl-host').textContent`);
  const seen = await page.eval(`({ text: document.getElementById('start').textContent,
    held: ['aircraft', 'camera', 'rpm1', 'oilT', 'thro', 'eCHT'].map((c) => document.querySelector('[data-column="' + c + '"] .ctl-host').textContent) })`);
  check(seen.text.includes('from.csv, its rows at its first time') && JSON.stringify(seen.held) === '["KT-27","cock","1200","55","0.45","(not set)"]',
    `the rows at its first time, 0.5 s, and not the one at 1 s: ${JSON.stringify(seen)}`);
  if (opts.shots) await page.screenshot(join(opts.shots, 'live-from.png'), 700);
  await live.stop();
  await page.send('Page.close').catch(() => {});
  const bad = simhostRun(command, ['live', '--from', join(out, 'no-such.csv'), ...plugins]);
  check(bad.status === 2 && bad.stderr.trim().split('\n').length === 1 && bad.stderr.includes('no-such.csv'),
    `a --from that cannot be read: exit ${bad.status}, ${bad.stderr.trim()}`);
}

// ------------------------------------------------------------ latency

async function keyLatency(browser, n) {
  const live = await Live.start(command, plugins);
  const page = await openLive(browser, live);
  await type(page, 'aircraft', 'KT-27');
  await type(page, 'camera', 'intr');
  await page.waitFor('livePage.eye', 'the first camera pass');
  await sleep(500);  // the changes above measured and done with
  await page.eval('livePage.latencies.length = 0');
  for (let i = 0; i < n; ++i) {
    await page.key(i % 2 ? 'ArrowLeft' : 'ArrowRight', 8);
    await sleep(137);
  }
  await page.waitFor(`livePage.latencies.filter((l) => l.column === 'key').length === ${n}`, 'every key press drawn',
    'livePage.latencies.length');
  const latencies = await page.eval(`livePage.latencies.filter((l) => l.column === 'key')`);
  await live.stop();
  return latencies;
}

const browser = await Browser.launch({ width: 1600, height: 1100 });
let latencies = [];
try {
  latencies = await flight(browser);
  await from(browser);
  await pullBack(browser);
  await tabs(browser);
  if (opts['crash-plugin'])
    await crash(browser, opts['crash-plugin'], /plug-in third_update_crash crashed in UpdateCallback at frame 2 \(t = 0\.100 s\)/);
  // One that ends the process with exit code 0 and no word: the recording and the page are simhost's, kept.
  if (opts['exit-plugin'])
    await crash(browser, opts['exit-plugin'],
      /plug-in third_update_quick_exit ended the process in UpdateCallback at frame 2 \(t = 0\.100 s\), without a word to simhost: exit code 0/);
  if (opts['contract-plugin']) await contract(browser);
  if (opts['unmodelled-plugin']) await unmodelled(browser);
  if (opts.latency) latencies = await keyLatency(browser, Number(opts.latency));
} finally {
  await browser.close();
}
if (latencies.length) {
  const ms = latencies.map((l) => l.ms).sort((a, b) => a - b);
  const frames = latencies.map((l) => l.frames).sort((a, b) => a - b);
  const at = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
  console.log(`latency of ${ms.length} changes, from the click to its effect drawn on the page: `
    + `median ${at(ms, 0.5).toFixed(0)} ms, 90th percentile ${at(ms, 0.9).toFixed(0)} ms, most ${ms[ms.length - 1].toFixed(0)} ms; `
    + `frames ${frames[0]} to ${frames[frames.length - 1]}, median ${at(frames, 0.5)} (20 Hz)`);
}
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
