// Headless Chromium, driven over the DevTools protocol on a pipe: no driver
// package and no browser download, only a Chromium already installed.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

// KT27_CHROMIUM if set, else the first Chromium on PATH.
export function findChromium() {
  if (process.env.KT27_CHROMIUM) return process.env.KT27_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter))
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {
        // not here
      }
    }
  throw new Error('no Chromium on PATH: install it (tools/install-deps.sh) or set KT27_CHROMIUM to its path');
}

const TIMEOUT_MS = 60_000;

export class Browser {
  static async launch({ width = 1400, height = 1000 } = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'kt27-chromium-'));
    const args = [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, '--remote-debugging-pipe', `--window-size=${width},${height}`,
      '--hide-scrollbars', '--force-device-scale-factor=1',
    ];
    // Chromium's sandbox refuses to run as root; nowhere else is it turned off.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    args.push('about:blank');
    const child = spawn(findChromium(), args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    const browser = new Browser(child, profile);
    await browser.send('Browser.getVersion');
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.stderr = '';
    this.exited = new Promise((resolve) => child.on('exit', resolve));
    child.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-8000); });
    child.on('exit', (code, signal) => {
      for (const { reject } of this.pending.values())
        reject(new Error(`Chromium exited (${signal || code}):\n${this.stderr}`));
      this.pending.clear();
    });
    let buffer = '';
    child.stdio[4].on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        this.receive(JSON.parse(buffer.slice(0, end)));
        buffer = buffer.slice(end + 1);
      }
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const call = this.pending.get(message.id);
      if (!call) return;
      this.pending.delete(message.id);
      clearTimeout(call.timer);
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
      return;
    }
    for (const l of this.listeners)
      if (l.method === message.method && l.sessionId === message.sessionId) l.handler(message.params);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer in ${TIMEOUT_MS / 1000} s`));
      }, TIMEOUT_MS);
      this.pending.set(id, { method, resolve, reject, timer });
      this.child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    });
  }

  on(method, sessionId, handler) {
    this.listeners.push({ method, sessionId, handler });
  }

  once(method, sessionId) {
    return new Promise((resolve) => {
      const l = { method, sessionId, handler: (params) => {
        this.listeners.splice(this.listeners.indexOf(l), 1);
        resolve(params);
      } };
      this.listeners.push(l);
    });
  }

  // A new tab, watched from its start: console messages, exceptions and
  // requests are all recorded.
  async newPage() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId);
    await page.start();
    return page;
  }

  async close() {
    try {
      await this.send('Browser.close');
    } catch {
      this.child.kill();
    }
    await this.exited;
    rmSync(this.profile, { recursive: true, force: true });
  }
}

export class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.errors = [];    // console errors and uncaught exceptions
    this.requests = [];  // every URL the page asked for
  }

  send(method, params) {
    return this.browser.send(method, params, this.sessionId);
  }

  on(method, handler) {
    this.browser.on(method, this.sessionId, handler);
  }

  async start() {
    this.on('Runtime.consoleAPICalled', (p) => {
      if (p.type === 'error' || p.type === 'assert')
        this.errors.push(`console.${p.type}: ${p.args.map((a) => a.value ?? a.description).join(' ')}`);
    });
    this.on('Runtime.exceptionThrown', (p) =>
      this.errors.push(`exception: ${p.exceptionDetails.exception?.description ?? p.exceptionDetails.text}`));
    this.on('Log.entryAdded', (p) => {
      if (p.entry.level === 'error') this.errors.push(`log: ${p.entry.text} ${p.entry.url ?? ''}`);
    });
    this.on('Network.requestWillBeSent', (p) => this.requests.push(p.request.url));
    for (const domain of ['Page', 'Runtime', 'Log', 'Network']) await this.send(`${domain}.enable`);
  }

  async open(url) {
    const loaded = this.browser.once('Page.loadEventFired', this.sessionId);
    const { errorText } = await this.send('Page.navigate', { url });
    if (errorText) throw new Error(`cannot open ${url}: ${errorText}`);
    await loaded;
  }

  // The value of an expression in the page, awaited if it is a promise.
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails)
      throw new Error(`in the page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
    return r.result.value;
  }

  // Polls until the expression is true; `seen` says what there was instead.
  async waitFor(expression, what, seen = 'undefined', ms = 30_000) {
    const until = Date.now() + ms;
    while (!(await this.eval(expression))) {
      if (Date.now() > until) throw new Error(`waited ${ms / 1000} s for ${what}; saw ${await this.eval(seen)}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  mouse(type, x, y, extra = {}) {
    return this.send('Input.dispatchMouseEvent', { type, x, y, button: 'none', ...extra });
  }

  async drag(x0, y0, x1, y1) {
    await this.mouse('mouseMoved', x0, y0);
    await this.mouse('mousePressed', x0, y0, { button: 'left', buttons: 1, clickCount: 1 });
    for (let k = 1; k <= 5; ++k)
      await this.mouse('mouseMoved', x0 + ((x1 - x0) * k) / 5, y0 + ((y1 - y0) * k) / 5, { button: 'left', buttons: 1 });
    await this.mouse('mouseReleased', x1, y1, { button: 'left', buttons: 0, clickCount: 1 });
  }

  async click(x, y) {
    await this.mouse('mouseMoved', x, y);
    await this.mouse('mousePressed', x, y, { button: 'left', buttons: 1, clickCount: 1 });
    await this.mouse('mouseReleased', x, y, { button: 'left', buttons: 0, clickCount: 1 });
  }

  // A key press; `modifiers` as the protocol has them (8: Shift).
  async key(key, modifiers = 0) {
    const enter = key === 'Enter' ? { text: '\r', code: 'Enter', windowsVirtualKeyCode: 13 } : {};
    await this.send('Input.dispatchKeyEvent', { type: 'keyDown', key, modifiers, text: key.length === 1 ? key : undefined, ...enter });
    await this.send('Input.dispatchKeyEvent', { type: 'keyUp', key, modifiers });
  }

  // The window as a screen of that size (a phone's, with `mobile`).
  async viewport(width, height, mobile = false) {
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile });
  }

  // What the window shows now.
  async capture(path) {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    writeFileSync(path, Buffer.from(data, 'base64'));
  }

  // The page from its top, all of it or `height` pixels, in a window as
  // tall as that, so that sticky parts stay where they belong.
  async screenshot(path, height = undefined) {
    const { cssContentSize: size, cssLayoutViewport: view } = await this.send('Page.getLayoutMetrics');
    const metrics = { width: view.clientWidth, deviceScaleFactor: 1, mobile: false };
    await this.send('Emulation.setDeviceMetricsOverride', { ...metrics, height: height ?? Math.ceil(size.height) });
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    await this.send('Emulation.clearDeviceMetricsOverride');
    writeFileSync(path, Buffer.from(data, 'base64'));
  }
}
