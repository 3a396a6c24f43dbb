  // ------------------------------------------------------------ the live page

  // simhost live's page: a control for every input a scenario has, what
  // the plug-ins do as it happens (the pilot's screen, sounds, the camera,
  // the eye from above and from the side, the animations), and the run
  // page's lanes, plots and readout following the flight. The server's
  // feed is all it knows; each change goes back over the same connection,
  // and the server's refusal, if any, is shown as it came.

  const TOKEN = new URLSearchParams(location.search).get('token') || '';

  // The inputs, in the scenario's words: a column, what it is, and a
  // slider's range where one helps to try things out.
  const INPUTS = [
    { column: 'aircraft', about: 'the user aircraft\'s name', text: true },
    { column: 'state', about: 'the object state flag' },
    { column: 'camera', about: 'the active camera', text: true },
    { column: 'sound', about: 'what SoundStatus answers' },
    { column: 'rpm1', range: [0, 3000, 10] },
    { column: 'oilT', range: [-20, 120, 1] },
    { column: 'eCHT', range: [0, 260, 1] },
    { column: 'chSw', range: [0, 1, 1] },
    { column: 'thro', range: [0, 1, 0.01] },
    { column: 'sped', range: [0, 300, 1] },
    { column: 'alti', range: [0, 10000, 10] },
    { column: 'vsi_', range: [-2000, 2000, 10] },
    { column: 'airT', about: 'outside air, for the engine model', range: [-30, 45, 1] },
    { column: 'px', about: 'reference position' },
    { column: 'py', about: 'reference position' },
    { column: 'pz', about: 'reference position' },
    { column: 'pitch', about: 'reference angle, radians' },
    { column: 'heading', about: 'reference angle, radians' },
  ];
  const ARROWS = { ArrowUp: 72, ArrowLeft: 75, ArrowDown: 80, ArrowRight: 77, End: 79 };
  // The ranges the variables' descriptions give. A value outside is taken,
  // as a test bench tries edges, and marked on its control and in the log.
  const DOCUMENTED = { thro: [0, 1], chSw: [0, 1] };
  const outside = (column, v) => typeof v === 'number' && column in DOCUMENTED && (v < DOCUMENTED[column][0] || v > DOCUMENTED[column][1]);
  const rangeText = (column) => `outside ${DOCUMENTED[column][0]} to ${DOCUMENTED[column][1]}`;
  const LOGGED = new Set(['text', 'sound-load', 'sound-start', 'write', 'camera', 'camera-request', 'trap']);
  const LOG_LINES = 40;
  const TRAIL = 240;            // eye positions drawn as its path
  const PLOTS_EVERY_MS = 150;   // the plots are redrawn at most this often
  const FOLLOW_SPAN = 30;       // seconds of the flight the plots show while they follow it

  // The page's one connection to simhost, both ways, so that any number of
  // tabs fits in the browser's few connections to a host: a WebSocket whose
  // messages from simhost are lines, each one of the feed's JSON objects (the
  // first message is the flight so far, and each is acknowledged as it is
  // taken), and which carries each change or control with a number that its
  // answer comes back with.
  class Link {
    constructor(onMessage, onClose) {
      this.asked = new Map();  // number -> {resolve, reject}
      this.nextAsk = 1;
      this.ws = new WebSocket(`ws://${location.host}/feed?token=${encodeURIComponent(TOKEN)}`);
      this.took = 0;
      this.ws.onmessage = (m) => {
        for (const line of String(m.data).split('\n')) if (line) this.take(JSON.parse(line), onMessage);
        // simhost sends a page only so much more than it said it took.
        if (this.ws.readyState === WebSocket.OPEN) this.ws.send(`{"took":${++this.took}}`);
      };
      this.ws.onclose = (e) => {
        for (const p of this.asked.values()) p.reject(new Error('the connection to simhost is closed'));
        this.asked.clear();
        onClose(e.reason);
      };
    }

    take(o, onMessage) {
      if (!('answer' in o)) return onMessage(o);
      const p = this.asked.get(o.answer);
      if (!p) return undefined;
      this.asked.delete(o.answer);
      if (o.error) p.reject(new Error(o.error));
      else p.resolve(o);
      return undefined;
    }

    // A change or a control: the answer, or an Error with the server's words.
    ask(body) {
      return new Promise((resolve, reject) => {
        if (this.ws.readyState !== WebSocket.OPEN) {
          reject(new Error('the page is not connected to simhost'));
          return;
        }
        const ask = this.nextAsk++;
        this.asked.set(ask, { resolve, reject });
        this.ws.send(JSON.stringify({ ask, ...body }));
      });
    }

    close() {
      this.ws.close();
    }
  }

  const valueText = (v) => (v === null || v === undefined ? '(not set)' : Digits.text(v, 6));

  class LivePage {
    constructor() {
      this.data = new RunData();
      this.world = null;
      this.frame = -1;
      this.t = 0;
      this.state = { paused: false, speed: 1 };
      this.recording = '';
      this.texts = new Map();      // source and text -> {source, text, frame, duration, count}
      this.sound = { loaded: null, started: null };
      this.eye = null;
      this.trail = [];
      this.view = null;
      this.animations = new Map(); // name -> {value, lo, hi}
      this.log = [];               // {key, first, last, count, edges}: newest first
      this.saying = new Set();     // the texts on the pilot's screen when last drawn
      this.controls = new Map();   // column -> its row's parts
      this.sent = new Map();       // change id -> {column, at, frame}
      this.painted = new Map();    // change id -> {at, frame}, once its frame was drawn
      this.latencies = [];         // {column, frames, ms}, for the README's figure and the test
      this.toPaint = [];
      this.over = null;
      this.follow = true;
      this.plotsAt = -Infinity;
      this.lastId = -1;
    }

    // ------------------------------------------------------------ the feed

    connect() {
      this.link = new Link((o) => this.receive(o), (why) => {
        if (this.over) return;
        this.alert(why ? `simhost closed this page's connection: ${why}`
          : 'The connection to simhost is lost; it may have ended. What is here is the flight up to there.', true);
      });
    }

    receive(o) {
      const d = this.data;
      if (o.run) {
        d.add(o.run);
        this.build();
      }
      for (const e of o.events || []) {
        d.add(e);
        this.note(e);
      }
      if (typeof o.frame === 'number' && o.frame >= 0) {
        d.tick(o.frame, o.t);
        this.frame = o.frame;
        this.t = o.t;
      }
      if (o.world) this.world = o.world;
      if (o.recording) {
        const r = o.recording;
        if (r.whole) this.recording = r.text;
        else {
          // New columns: the header row, the first line that is no comment, is replaced.
          if (r.header !== undefined) this.recording = this.recording.replace(/^((?:#[^\n]*\n)*)[^\n]*/, (_, head) => head + r.header);
          this.recording += r.text;
        }
      }
      for (const id of o.applied || []) this.toPaint.push({ id, frame: o.frame });
      if (o.facts) this.facts = o.facts;
      if (o.fps !== undefined) this.fps = o.fps;
      if (o.state) this.state = o.state;
      if (o.alert) this.alert(o.alert, true);
      if (o.summary) {
        d.add(o.summary);
        this.facts = o.summary.facts;
      }
      if (typeof o.ended === 'string') this.end(o.ended, o.crashed === true);
      this.schedule();
    }

    // What an event changes of the instruments.
    note(e) {
      switch (e.event) {
        case 'text': {
          const k = `${e.source}\u0000${e.text}`;
          const x = this.texts.get(k) || { source: e.source, text: e.text, count: 0, first: e.frame };
          Object.assign(x, { frame: e.frame, duration: e.duration, count: x.count + 1 });
          this.texts.set(k, x);
          break;
        }
        case 'sound-load': this.sound.loaded = e; break;
        case 'sound-start': this.sound.started = e; break;
        case 'eye':
          this.eye = e.position;
          this.trail.push(e.position);
          if (this.trail.length > TRAIL) this.trail.shift();
          break;
        case 'view': this.view = { pitch: e.pitch, heading: e.heading }; break;
        case 'animation': {
          const a = this.animations.get(e.name) || { lo: Math.min(0, e.value), hi: Math.max(1, e.value) };
          a.value = e.value;
          a.lo = Math.min(a.lo, e.value);
          a.hi = Math.max(a.hi, e.value);
          this.animations.set(e.name, a);
          break;
        }
        default: break;
      }
      const edges = e.event === 'row' ? Object.keys(e.set).filter((c) => outside(c, e.set[c]))
        : e.event === 'write' && outside(e.variable, e.after) ? [e.variable] : [];
      if (LOGGED.has(e.event) || (e.event === 'row' && (e.set.key || edges.length))) this.logLine(e, edges);
    }

    // A line of the log. What goes on frame after frame (a cut, a text
    // shown on every update) is one line that counts on, so that the log
    // of the latest lines still holds how it began.
    logLine(e, edges) {
      const key = e.event === 'row' ? null : `${e.source}\u0000${e.event}\u0000${e.variable || e.text || e.file || ''}`;
      const k = key === null ? -1 : this.log.findIndex((x, i) => i < 12 && x.key === key);
      const line = k >= 0 && this.log[k].last.frame >= e.frame - 1 ? this.log.splice(k, 1)[0] : null;
      if (line) {
        line.last = e;
        ++line.count;
        if (edges.length) line.edges = edges;
        this.log.unshift(line);
      } else {
        this.log.unshift({ key, first: e, last: e, count: 1, edges });
        if (this.log.length > LOG_LINES) this.log.pop();
      }
      this.logVersion = (this.logVersion || 0) + 1;
    }

    end(why, crashed) {
      this.over = { why, crashed };
      this.link.close();
      this.alert(crashed ? `The flight ended: ${why.trim()}` : this.endText(why), crashed);
      for (const b of document.querySelectorAll('#toolbar button:not(#download):not(#follow), #controls button, #controls input'))
        b.disabled = true;
    }

    // What is left to do once the flight is over: simhost has ended when
    // Ctrl+C ended the flight; only a flight recorded with --record has a
    // file, and the recording can be downloaded here either way.
    endText(why) {
      const file = this.data.run ? this.data.run.scenario : '';
      const kept = file ? ` The recording, ${file}, is whole.` : ' Its recording can be downloaded here.';
      if (/^stopped by /.test(why)) return `The flight is over: ${why}; simhost has ended.${kept}`;
      return `The flight is over: ${why}.${kept} Ctrl+C in simhost's terminal ends simhost.`;
    }

    alert(text, fault) {
      const box = $('alerts');
      if ([...box.children].some((p) => p.textContent === text)) return;
      box.append(el('p', fault ? 'alert' : 'note', text));
      box.hidden = false;
    }

    showError(text) {
      const box = $('error');
      box.textContent = text || '';
      box.hidden = !text;
    }

    // ------------------------------------------------------------ changes

    change(column, cell) {
      const at = performance.now();
      this.link.ask({ change: { column, cell } }).then((a) => {
        this.sent.set(a.id, { column, at, frame: a.frame });
        this.showError(null);
        this.measure(a.id);
      }, (err) => this.showError(`${column}: ${err.message}`));
    }

    control(action) {
      this.link.ask({ control: action }).then(() => this.showError(null), (err) => this.showError(err.message));
    }

    // A change's latency, once it was both answered and drawn.
    measure(id) {
      const s = this.sent.get(id);
      const p = this.painted.get(id);
      if (!s || !p) return;
      this.sent.delete(id);
      this.painted.delete(id);
      const l = { column: s.column, frames: p.frame - s.frame + 1, ms: p.at - s.at };
      this.latencies.push(l);
      $('latency').textContent = `last change: in frame ${p.frame}, ${l.frames === 1 ? 'the next frame' : `${l.frames} frames`}, drawn ${Math.round(l.ms)} ms after it was made`;
    }

    // ------------------------------------------------------------ the page

    build() {
      const d = this.data;
      $('plugins').textContent = d.plugins.join(', ');
      document.title = `simhost live: ${d.plugins.join(', ')}`;
      this.timeline = new Timeline(d, { frame: () => this.showFrame(), view: () => this.viewChanged() });
      this.lanes = new LanesPlot(this.timeline, $('lanes'), { showTip: Tip.show, hideTip: Tip.hide });
      this.readout = new Readout(d, $('readout'), $('announcer'), () => this.timeline.pin(null));
      this.plotted = new Map();  // group -> its plot
      this.makeControls();
      // Where the flight started: the start scenario, whose rows the
      // controls then show as the host's values.
      const start = (d.run.facts || []).find((f) => f.term === 'start');
      $('start').textContent = start ? `Started from ${start.lines[0].text}.` : '';
      this.wire();
      this.layout();
      document.body.dataset.ready = 'true';
    }

    makeControls() {
      for (const input of INPUTS) this.addControl(input);
    }

    // A control's row: its name, what the host holds now, a field, a slider.
    addControl({ column, about, text, range }) {
      if (this.controls.has(column)) return;
      const form = el('form', 'ctl-row');
      form.dataset.column = column;
      const id = `in-${this.controls.size}`;
      const name = el('label', 'ctl-name', column);
      name.htmlFor = id;
      const held = el('span', 'ctl-host');
      held.title = 'what the host holds now';
      const field = el('input', text ? 'value text' : 'value');
      field.id = id;
      field.autocomplete = 'off';
      field.spellcheck = false;
      form.append(name, held, field);
      let slider = null;
      if (range) {
        slider = el('input');
        slider.type = 'range';
        [slider.min, slider.max, slider.step] = range.map(String);
        slider.setAttribute('aria-label', `${column}, ${range[0]} to ${range[1]}`);
        // While it moves under the person's hand it is theirs; once let go,
        // it shows what the host holds again, whether or not it has the focus.
        slider.addEventListener('input', () => { field.value = slider.value; this.controls.get(column).moving = true; });
        slider.addEventListener('change', () => {
          this.controls.get(column).moving = false;
          this.change(column, slider.value);
        });
        form.append(slider);
      }
      // What it is: beside the field, or where a slider takes the room, on hover.
      const what = about || VARIABLES[column] || 'host variable';
      form.title = `${column}: ${what}`;
      if (!slider) form.append(el('span', 'ctl-about', what));
      const edge = el('span', 'ctl-edge');
      edge.hidden = true;
      form.append(edge);
      field.addEventListener('input', () => { this.controls.get(column).typing = true; });
      form.addEventListener('submit', (e) => {
        e.preventDefault();
        this.controls.get(column).typing = false;
        this.change(column, field.value);
      });
      $('inputs').append(form);
      this.controls.set(column, { form, held, field, slider, edge, typing: false, moving: false });
    }

    // What the host holds for a column, as the last frame left it.
    held(column) {
      const w = this.world;
      if (!w) return undefined;
      if (column in w && column !== 'variables') return w[column];
      return w.variables[column];
    }

    wire() {
      $('pause').addEventListener('click', () => this.control(this.state.paused ? 'resume' : 'pause'));
      $('step').addEventListener('click', () => this.control('step'));
      $('faster').addEventListener('click', () => this.control('faster'));
      $('slower').addEventListener('click', () => this.control('slower'));
      $('end').addEventListener('click', () => this.control('end'));
      $('follow').addEventListener('click', () => {
        this.follow = true;
        this.timeline.pin(null);
        this.schedule(true);
      });
      $('download').addEventListener('click', () => download('live-recording.csv', this.recording));
      for (const b of document.querySelectorAll('#keys [data-key]'))
        b.addEventListener('click', () => this.key(Number(b.dataset.key), $('modifier').checked));
      $('add-code').addEventListener('submit', (e) => {
        e.preventDefault();
        const code = $('new-code').value;
        this.change(code, $('new-value').value);
      });
      document.addEventListener('keydown', (e) => this.keys(e));
      // Away from the plots, the readout shows the last frame flown.
      $('timeline').addEventListener('mouseleave', () => {
        this.timeline.hover = null;
        this.showFrame();
      });
      addEventListener('hashchange', () => {
        const m = /t=([\d.]+)/.exec(location.hash);
        if (m) this.timeline.jumpTo(this.data.frameAt(Number(m[1])));
      });
      let resizing = 0;
      addEventListener('resize', () => {
        cancelAnimationFrame(resizing);
        resizing = requestAnimationFrame(() => this.layout());
      });
      matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
        this.timeline.redraw();
        this.schedule();
      });
    }

    // Sticky parts sit below the toolbar, whatever its height.
    layout() {
      document.documentElement.style.setProperty('--toolbar-h', `${$('toolbar').offsetHeight}px`);
      if (this.lanes) this.lanes.fitGutter();
      this.timeline.resize();
    }

    key(code, modifier) {
      this.change('key', modifier ? `${code}+1` : String(code));
    }

    keys(e) {
      if (e.ctrlKey || e.metaKey || e.altKey || this.over) return;
      if (e.target.closest('input, select, textarea, button')) {
        if (!(e.target.closest('button') && ARROWS[e.key])) return;
      }
      if (ARROWS[e.key]) this.key(ARROWS[e.key], e.shiftKey || $('modifier').checked);
      else if (e.key === ' ') this.control(this.state.paused ? 'resume' : 'pause');
      else if (e.key === '.') this.control('step');
      else if (e.key === '+' || e.key === '=') this.control('faster');
      else if (e.key === '-') this.control('slower');
      else return;
      e.preventDefault();
    }

    viewChanged() {
      if (!this.following) this.follow = false;  // the person zoomed or moved: stay there
    }

    showFrame() {
      const t = this.timeline;
      if (!t) return;
      const pinned = t.pinned !== null;
      const f = pinned ? t.pinned : t.hover !== null ? t.hover : Math.max(0, this.frame);
      this.readout.show(f, pinned);
    }

    // ------------------------------------------------------------ drawing

    schedule(plotsNow = false) {
      if (plotsNow) this.plotsAt = -Infinity;
      if (this.pending) return;
      this.pending = true;
      requestAnimationFrame(() => {
        this.pending = false;
        this.render();
      });
    }

    render() {
      if (!this.timeline) return;
      this.showClock();
      this.showControls();
      this.showScreen();
      this.showSignals();
      this.drawEye();
      this.showGauges();
      this.showLog();
      this.showHeader();
      // The plots take longest: on a frame of their own, so that what just
      // happened is on the screen first.
      const now = performance.now();
      if (now - this.plotsAt >= PLOTS_EVERY_MS || this.over) {
        this.plotsAt = now;
        requestAnimationFrame(() => this.showPlots());
      } else {
        this.schedule();  // the rest on a later frame
      }
      // The changes drawn in this render count from when it is on screen.
      const drawn = this.toPaint;
      this.toPaint = [];
      if (drawn.length)
        afterPaint(() => {
          const at = performance.now();
          for (const { id, frame } of drawn) {
            this.painted.set(id, { at, frame });
            this.measure(id);
          }
        });
    }

    showClock() {
      const s = this.state;
      $('pause').textContent = s.paused ? 'go on' : 'pause';
      $('pause').setAttribute('aria-pressed', String(s.paused));
      $('speed').textContent = `${s.speed}\u00d7`;
      const fps = this.fps ? `, ${Math.round(this.fps)} frames/s` : '';
      $('clock').textContent = this.frame < 0 ? 'before the first frame'
        : `${seconds(this.t)}, frame ${this.frame}${s.paused ? ', paused' : fps}`;
    }

    showControls() {
      for (const input of Object.keys((this.world && this.world.variables) || {})) {
        if (!this.controls.has(input)) this.addControl({ column: input });
      }
      for (const [column, c] of this.controls) {
        const v = this.held(column);
        const text = valueText(v);
        if (c.held.textContent !== text) {
          c.held.textContent = text;
          c.form.classList.toggle('unset', v === null || v === undefined);
        }
        const out = outside(column, v);
        if (c.form.classList.contains('outside') !== out) {
          c.form.classList.toggle('outside', out);
          c.edge.hidden = !out;
          c.edge.textContent = out ? rangeText(column) : '';
          if (c.slider) c.slider.setAttribute('aria-valuetext', out ? `${text}, ${rangeText(column)}` : text);
        }
        // A field or slider the person is not typing in or moving shows
        // what the host holds: a plug-in's write (a throttle cut) moves it
        // back as it moves the host, focus or not.
        if (v === null || v === undefined) {
          // At its start and without a thumb: no place that looks like a value.
          if (c.slider && !c.moving) {
            c.slider.value = c.slider.min;
            c.slider.setAttribute('aria-valuetext', 'not set');
          }
          continue;
        }
        if (!c.typing && c.field.value !== text) c.field.value = text;
        if (c.slider && !c.moving && c.slider.value !== String(v)) {
          c.slider.value = String(v);
          if (!out) c.slider.setAttribute('aria-valuetext', text);
        }
      }
    }

    showScreen() {
      const box = $('screen');
      box.textContent = '';
      // A text stays on the screen for its duration value, taken as frames
      // (what the real host makes of it is the host's).
      const shown = [...this.texts.values()].filter((x) => x.frame + Math.max(1, x.duration) > this.frame);
      for (const x of shown) {
        const line = el('p', 'shown');
        line.append(el('span', 'said', x.text), el('span', 'by', `${x.source}, ${x.count}\u00d7`));
        box.append(line);
      }
      if (!shown.length) box.append(el('p', 'quiet', 'no text shown'));
      // Screen readers hear a text when it comes on the screen, once, not
      // at every frame that shows it again.
      const fresh = shown.filter((x) => !this.saying.has(x));
      this.saying = new Set(shown);
      if (fresh.length) $('said').textContent = fresh.map((x) => `${x.source} shows ${x.text}`).join('; ');
    }

    showSignals() {
      const s = this.sound;
      const parts = [];
      if (s.loaded) parts.push(`${s.loaded.file} loaded as ${s.loaded.handle} at ${seconds(s.loaded.t)}`);
      if (s.started) parts.push(`started at level ${s.started.level}, ${seconds(s.started.t)}`);
      const status = this.world ? `; the host answers status ${this.world.sound}` : '';
      $('sound-now').textContent = (parts.join(', ') || 'none yet') + status;
      const playing = s.started && this.frame - s.started.frame < 10;
      $('sound-box').classList.toggle('on', Boolean(playing));
      const w = this.world;
      $('camera-now').textContent = w ? `${w.camera}${w.requested ? `, ${w.requested} asked for` : ''}` : '';
      const sw = this.data.cameraSwitches[this.data.cameraSwitches.length - 1];
      $('camera-box').classList.toggle('on', Boolean(sw && this.frame - sw.frame < 10));
    }

    // The eye and its path, the reference position and the view direction,
    // from above (x across, z up the page) and from the side (z across, y
    // up), in the host's axes: the view (pitch, heading) points along
    // (cos p sin h, sin p, cos p cos h).
    drawEye() {
      const w = this.world || {};
      const ref = [w.px || 0, w.py || 0, w.pz || 0];
      const v = this.view;
      const eye = this.eye;
      const dir = v ? [Math.cos(v.pitch) * Math.sin(v.heading), Math.sin(v.pitch), Math.cos(v.pitch) * Math.cos(v.heading)] : null;
      const draw = (canvas, a, b, labels) => {
        const ctx = canvas.getContext('2d');
        const W = canvas.width;
        const H = canvas.height;
        ctx.clearRect(0, 0, W, H);
        const points = [...this.trail, ref];
        let lo = [Infinity, Infinity];
        let hi = [-Infinity, -Infinity];
        for (const p of points) {
          lo = [Math.min(lo[0], p[a]), Math.min(lo[1], p[b])];
          hi = [Math.max(hi[0], p[a]), Math.max(hi[1], p[b])];
        }
        const span = Math.max(1, hi[0] - lo[0], hi[1] - lo[1]) * 1.4;
        const mid = [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2];
        const k = Math.min(W, H) / span;
        const X = (p) => W / 2 + (p[a] - mid[0]) * k;
        const Y = (p) => H / 2 - (p[b] - mid[1]) * k;
        ctx.strokeStyle = Theme.get('grid');
        ctx.lineWidth = 1;
        ctx.strokeRect(0.5, 0.5, W - 1, H - 1);
        ctx.fillStyle = Theme.get('muted');
        ctx.font = FONT;
        ctx.fillText(labels, 6, H - 6);
        ctx.strokeStyle = Theme.get('muted');
        ctx.beginPath();
        ctx.moveTo(X(ref) - 5, Y(ref));
        ctx.lineTo(X(ref) + 5, Y(ref));
        ctx.moveTo(X(ref), Y(ref) - 5);
        ctx.lineTo(X(ref), Y(ref) + 5);
        ctx.stroke();
        if (this.trail.length > 1) {
          ctx.strokeStyle = Theme.get('span');
          ctx.beginPath();
          this.trail.forEach((p, i) => (i ? ctx.lineTo(X(p), Y(p)) : ctx.moveTo(X(p), Y(p))));
          ctx.stroke();
        }
        if (!eye) return;
        const ex = X(eye);
        const ey = Y(eye);
        if (dir) {
          const len = Math.hypot(dir[a], dir[b]);
          ctx.strokeStyle = Theme.get('c-orange');
          ctx.lineWidth = 2;
          ctx.beginPath();
          ctx.moveTo(ex, ey);
          ctx.lineTo(ex + (len ? (dir[a] / len) * 34 : 0), ey - (len ? (dir[b] / len) * 34 : 0));
          ctx.stroke();
        }
        ctx.fillStyle = Theme.get('c-blue');
        ctx.beginPath();
        ctx.arc(ex, ey, 4.5, 0, 2 * Math.PI);
        ctx.fill();
      };
      draw($('eye-top'), 0, 2, 'x \u2192   z \u2191');
      draw($('eye-side'), 2, 1, 'z \u2192   y \u2191');
      const t = [];
      if (eye) t.push(`eye ${eye.map((c) => Digits.text(c, 6)).join(', ')}`);
      if (v) t.push(`view pitch ${Digits.text(v.pitch, 6)}, heading ${Digits.text(v.heading, 6)} rad`);
      t.push(`reference ${ref.map((c) => Digits.text(c, 6)).join(', ')}`);
      $('eye-text').textContent = t.join('; ');
    }

    showGauges() {
      const box = $('gauges');
      if (box.childElementCount !== this.animations.size) {
        box.textContent = '';
        for (const name of this.animations.keys()) {
          const g = el('div', 'gauge');
          g.dataset.name = name;
          const bar = el('span', 'bar');
          bar.append(el('i'));
          g.append(el('span', 'name', name), bar, el('span', 'num'));
          box.append(g);
        }
      }
      if (!this.animations.size) box.textContent = 'none set yet';
      for (const g of box.children) {
        const a = this.animations.get(g.dataset.name);
        if (!a) continue;
        g.querySelector('i').style.width = `${(100 * (a.value - a.lo)) / Math.max(1, a.hi - a.lo)}%`;
        g.querySelector('.num').textContent = String(a.value);
        g.title = `${g.dataset.name}: ${a.value}, from ${a.lo} to ${a.hi} so far`;
      }
    }

    showLog() {
      const list = $('log');
      const version = String(this.logVersion || 0);
      if (list.dataset.version === version) return;
      list.dataset.version = version;
      list.textContent = '';
      for (const { first: e, last, count, edges } of this.log) {
        const li = el('li', `kind-${listKind(e)}`);
        li.dataset.event = e.event;
        const what = el('span', 'what', e.what);
        if (count > 1)
          what.append(el('span', 'since', `, then ${count - 1} more to ${seconds(last.t)}${last.what !== e.what ? `: ${last.what}` : ''}`));
        for (const c of edges) what.append(' ', el('mark', 'edge', `${c} ${rangeText(c)}`));
        li.append(el('span', 'time', seconds(e.t)), el('span', 'source', e.source), what);
        list.append(li);
      }
    }

    showHeader() {
      if (!this.facts || this.factsShown === this.facts) return;
      this.factsShown = this.facts;
      const list = $('facts');
      list.textContent = '';
      showFacts(list, this.data.run.facts);
      showFacts(list, this.facts);
      // A fault of the flight stands out at the top, whatever its name.
      for (const f of this.facts)
        if (f.fault) for (const line of f.lines) this.alert(`${f.term}: ${line.text}`, true);
    }

    showPlots() {
      const d = this.data;
      const t = this.timeline;
      // A group that comes to be takes its place in the run page's order.
      let before = null;
      for (const g of d.groups()) {
        let plot = this.plotted.get(g);
        if (!plot) {
          plot = new GroupPlot(t, g, $('plots'));
          this.plotted.set(g, plot);
          t.groupPlots.push(plot);
          $('plots').insertBefore(plot.card, before ? before.card.nextSibling : $('plots').firstChild);
        }
        before = plot;
      }
      t.refresh();
      if (this.follow) {
        const w = t.whole();
        this.following = true;
        t.setView(Math.max(w.min, w.max - FOLLOW_SPAN), w.max);
        this.following = false;
      }
      $('follow').hidden = this.follow;
      this.showFrame();
    }
  }

  const page = new LivePage();
  window.livePage = page;  // for the browser test and the console
  page.connect();
