  // ------------------------------------------------------------ the run as data

  // The run's objects, as `simhost run --json` prints them, turned into what
  // the page draws: plot groups of series, event lanes and the list of
  // events. Objects may arrive one by one (add), so every structure only
  // ever grows.

  // What each host variable is, where the plug-ins' sources say so.
  const VARIABLES = {
    rpm1: 'engine speed, rpm',
    oilT: 'oil temperature, degrees',
    eCHT: 'cylinder head temperature, degrees',
    thro: 'throttle, 0 to 1',
    chSw: 'carburettor heat switch, 0 or 1',
    sped: 'airspeed',
    alti: 'altitude',
    vsi_: 'vertical speed',
    mfSS: 'warning code for the host',
    airT: 'outside air temperature, degrees',
  };
  const POSITION = { px: 0, py: 1, pz: 2 };
  const RULE = /^line:\s*(\S{1,8})\s+(\S+)(?:\s+"([^"]*)")?\s*$/;
  const ANGLES = { pitch: 0, heading: 1 };

  // A series: its changes (slot in the group's x, frame, value, and for
  // writes the value before) and the column uPlot draws, one entry per slot.
  class Series {
    constructor(key, label, kind, colour, dash) {
      Object.assign(this, { key, label, kind, colour, dash });
      this.slots = [];
      this.frames = [];
      this.values = [];
      this.befores = [];
      this.column = [];
      this.filled = 0;  // values put into the column so far
      this.shown = true;
      this.digitsFor = -1;  // values.length when digits were last worked out
      // Over all its values, kept as they come: the whole run's range needs no pass.
      this.lo = Infinity;
      this.hi = -Infinity;
      this.integers = true;
      this.few = new Set();  // its first values, up to 5 distinct
    }

    push(frame, value) {
      this.frames.push(frame);
      this.values.push(value);
      if (typeof value !== 'number') return;
      if (value < this.lo) this.lo = value;
      if (value > this.hi) this.hi = value;
      if (this.integers && !Number.isInteger(value)) this.integers = false;
      if (this.few.size < 5) this.few.add(value);
    }

    // The significant digits that tell this series' values apart (numbers.js).
    digits() {
      // Whole numbers and a single value: six digits tell them apart.
      if (this.integers || this.lo === this.hi) return Digits.LEAST;
      if (this.digitsFor !== this.values.length) {
        // While a long run's page opens, the sort waits for the first paint.
        if (Digits.later) {
          Digits.waiting.add(this);
          return this.digitsFor < 0 ? Digits.LEAST : this.cachedDigits;
        }
        this.cachedDigits = digitsOf(this.values);
        this.digitsFor = this.values.length;
      }
      return this.cachedDigits;
    }

    text(v) {
      return Digits.text(v, this.digits());
    }

    // The index of the last change at or before frame f, or -1.
    at(f) {
      return lastAtOrBefore(this.frames, f);
    }
  }

  // A variable's scenario line while no plug-in has written it: the very
  // changes of the host's value, so it shares them instead of keeping a
  // copy (a long run's rows would cost twice). The first write forks it.
  class Mirror extends Series {
    constructor(of, ...args) {
      super(...args);
      this.of = of;
      for (const k of ['slots', 'frames', 'values', 'befores', 'column']) this[k] = of[k];
    }

    get lo() { return this.of ? this.of.lo : this.ownLo; }
    set lo(v) { this.ownLo = v; }
    get hi() { return this.of ? this.of.hi : this.ownHi; }
    set hi(v) { this.ownHi = v; }
    get integers() { return this.of ? this.of.integers : this.ownIntegers; }
    set integers(v) { this.ownIntegers = v; }
    get few() { return this.of ? this.of.few : this.ownFew; }
    set few(v) { this.ownFew = v; }
    get filled() { return this.of ? this.of.filled : this.ownFilled; }
    set filled(v) { this.ownFilled = v; }

    digits() {
      return this.of ? this.of.digits() : super.digits();
    }

    // From here on its own changes: a copy of what it shared.
    fork() {
      const of = this.of;
      if (!of) return;
      this.of = null;
      for (const k of ['slots', 'frames', 'values', 'column']) this[k] = of[k].slice();
      this.befores = [];
      Object.assign(this, { lo: of.lo, hi: of.hi, integers: of.integers, few: new Set(of.few), filled: of.filled });
    }
  }

  // A plot's data: one slot per change, in the order the host saw them, so
  // that a row and a write in the same frame both show, at the same time.
  // `held` series keep their value until the next one (stepped lines);
  // `writes` series are points at the frames a plug-in wrote.
  class Group {
    constructor(id, title, about) {
      Object.assign(this, { id, title, about });
      this.series = [];
      this.byKey = new Map();
      this.x = [];
      this.rules = [];  // {value, label}: rule lines the scenario declared
    }

    seriesFor(key, label, kind, colour, dash, mirrorOf = null) {
      let s = this.byKey.get(key);
      if (!s) {
        s = mirrorOf ? new Mirror(mirrorOf, key, label, kind, colour, dash) : new Series(key, label, kind, colour, dash);
        this.byKey.set(key, s);
        this.series.push(s);
      }
      return s;
    }

    // A new slot at time t; put() fills it.
    slot(t) {
      this.x.push(t);
      return this;
    }

    put(s, frame, value, before) {
      if (s.of) return this;  // a mirror has the change already
      s.slots.push(this.x.length - 1);
      s.push(frame, value);
      if (s.kind === 'writes') s.befores.push(before);
      return this;
    }

    // The columns uPlot draws, one entry per slot, brought up to date.
    columns() {
      const n = this.x.length;
      return [this.x, ...this.series.map((s) => {
        if (s.of) return s.of.column;  // filled as its original is, first
        const c = s.column;
        while (c.length < n) c.push(null);
        for (; s.filled < s.slots.length; ++s.filled) c[s.slots[s.filled]] = s.values[s.filled];
        return c;
      })];
    }

    // Whether anything in it ever changes: a plot that does not is one line.
    changes() {
      return this.series.some((s) => s.values.length && (s.kind === 'writes' || s.lo !== s.hi));
    }
  }

  // A lane of the events plot: its marks (one per event, in time order) and
  // the spans where an effect lasts.
  class Lane {
    constructor(id, label, kind, style) {
      Object.assign(this, { id, label, kind, style });
      this.marks = [];  // {t, frame, event}
      this.times = [];
      this.spans = [];  // {from, to, name}
    }

    mark(t, frame, event) {
      this.marks.push({ t, frame, event });
      this.times.push(t);
    }

    // A span that grows while the frames it covers follow on.
    extend(t, frame, step, name) {
      const last = this.spans[this.spans.length - 1];
      if (last && last.lastFrame >= frame - 1 && last.name === name) {
        last.to = t + step;
        last.lastFrame = frame;
      } else this.spans.push({ from: t, to: t + step, lastFrame: frame, name });
    }
  }

  // Marker shapes and colours, one per text lane, so that each warning has
  // its own; the rest have one each.
  const TEXT_STYLES = [
    ['triangle', 'c-red'], ['diamond', 'c-orange'], ['square', 'c-magenta'], ['hexagon', 'c-brown'],
    ['star', 'c-crimson'], ['triangle-down', 'c-olive'],
  ];
  const SERIES_COLOURS = ['c-blue', 'c-orange', 'c-green', 'c-violet', 'c-magenta', 'c-teal', 'c-brown'];
  const WRITER_COLOURS = ['c-orange', 'c-green', 'c-violet', 'c-magenta', 'c-brown'];

  // Which list kind an event is, for the events table's filter.
  const LIST_KINDS = new Map([
    ['text', 'text'], ['sound-load', 'sound'], ['sound-start', 'sound'], ['write', 'write'], ['camera', 'camera'],
    ['camera-request', 'camera'], ['trap', 'unmodelled'], ['eye', 'value'], ['view', 'value'], ['animation', 'value'],
    ['model', 'model'],
  ]);
  function listKind(e) {
    if (e.event === 'row') return e.set && e.set.key ? 'key' : 'row';
    return LIST_KINDS.get(e.event) || 'other';
  }

  class RunData {
    constructor() {
      this.run = null;
      this.summary = null;
      this.events = [];       // every event object, in order
      this.eventFrames = [];  // their frames, for searching
      // The events table: an event's index, or {t, frame, source, text} for
      // a note or a fault; and each one's kind (listKind).
      this.entries = [];
      this.entryKinds = [];
      this.lastT = 0;
      this.variables = new Map();  // code -> Group, in first-seen order
      this.other = {};
      this.lanes = [];
      this.laneById = new Map();
      this.cameraSwitches = [];  // {frame, t, from, to}
      this.cameraFrames = [];
      this.aircraftRows = [];    // {frame, t, name}
      this.aircraftFrames = [];
    }

    get rate() { return this.run ? this.run.rate : 20; }
    get plugins() { return this.run ? this.run.plugins.map((p) => p.name) : []; }
    get start() {
      if (this.summary) return this.summary.start;
      const f = this.events.find((e) => e.frame >= 0);
      return f ? f.t : 0;
    }
    get end() { return this.summary ? this.summary.end : this.lastT; }
    get frames() { return this.summary ? this.summary.frames : this.run ? this.run.frames : 0; }
    get step() { return 1 / this.rate; }

    frameAt(t) { return Math.min(this.frames - 1, Math.max(0, Math.round((t - this.start) * this.rate))); }
    frameTime(f) { return this.start + f / this.rate; }

    // The plot groups with anything in them, in the order the page shows them.
    groups() {
      const o = this.other;
      return [...this.variables.values(), o.animations, o.eye, o.view, o.position, o.angles, o.state, o.sound]
        .filter((g) => g && g.series.some((s) => s.values.length));
    }

    lane(id, make) {
      let l = this.laneById.get(id);
      if (!l) {
        l = make();
        this.laneById.set(id, l);
        this.lanes.push(l);
        this.lanes.sort((a, b) => LANE_ORDER.indexOf(a.kind) - LANE_ORDER.indexOf(b.kind));
      }
      return l;
    }

    // A live flight's clock: the frames flown so far, the last one's time.
    tick(frame, t) {
      if (this.run) this.run.frames = frame + 1;
      this.lastT = t;
    }

    add(o) {
      if (o.event === 'run') return this.begin(o);
      if (o.event === 'summary') return this.end_(o);
      return this.event(o);
    }

    begin(run) {
      this.run = run;
      const several = (id, title, about, names) => {
        const g = new Group(id, title, about);
        names.forEach((n, i) => g.seriesFor(n, n, 'held', SERIES_COLOURS[i % SERIES_COLOURS.length]));
        return g;
      };
      this.other = {
        animations: new Group('animations', 'animations', 'values the plug-ins set on parts'),
        eye: several('eye', 'eye position', 'the camera\'s eye point', ['x', 'y', 'z']),
        view: several('view', 'view direction', 'radians', ['pitch', 'heading']),
        position: several('position', 'reference position', 'px py pz, as the scenario sets them', ['px', 'py', 'pz']),
        angles: several('angles', 'reference angles', 'pitch and heading, radians, as the scenario sets them', ['pitch', 'heading']),
        state: several('state', 'state', 'the state flags the host answers', ['state']),
        sound: several('sound', 'sound status', 'what SoundStatus answers', ['sound']),
      };
      this.lane('camera', () => new Lane('camera', 'camera', 'camera', 'camera'));
    }

    end_(summary) {
      this.summary = summary;
      for (const f of summary.facts || [])
        if (f.fault)
          for (const line of f.lines)
            this.entry('fault', { t: null, frame: null, source: line.source || '', text: `${f.term}: ${line.text}` });
    }

    variable(code) {
      let g = this.variables.get(code);
      if (!g) this.variables.set(code, (g = new Group(`var-${code}`, code, VARIABLES[code] || 'host variable')));
      return g;
    }

    // The value the host holds, whoever set it; "host (model)" once the
    // engine model sets it.
    world(g) {
      return g.byKey.get('value') || g.seriesFor('value', 'value', 'held', 'c-blue');
    }

    // A variable's scenario line: a mirror of its value until a plug-in or
    // the engine model sets the value otherwise.
    scenarioOf(g, world) {
      return g.seriesFor('scenario', 'scenario', 'held', 'c-grey', true, g.forked ? null : world);
    }

    forkScenario(g) {
      g.forked = true;
      const scenario = g.byKey.get('scenario');
      if (scenario && scenario.of) scenario.fork();
    }

    entry(kind, what) {
      this.entries.push(what);
      this.entryKinds.push(kind);
    }

    // Entry k of the events table as the table shows it.
    entryAt(k) {
      const x = this.entries[k];
      if (typeof x !== 'number') return x;
      const e = this.events[x];
      return { t: e.t, frame: e.frame, source: e.source, text: e.what };
    }

    entryFrame(k) {
      const x = this.entries[k];
      return typeof x === 'number' ? this.events[x].frame : x.frame;
    }

    writerColour(source) {
      return WRITER_COLOURS[Math.max(0, this.plugins.indexOf(source)) % WRITER_COLOURS.length];
    }

    event(e) {
      const i = this.events.length;
      this.events.push(e);
      this.eventFrames.push(e.frame);
      if (e.frame >= 0) this.lastT = e.t;
      this.entry(listKind(e), i);
      const o = this.other;
      const step = this.step;
      switch (e.event) {
        case 'row': {
          if (e.comments && e.comments.length) this.lane('notes', () => new Lane('notes', 'notes', 'note', 'note')).mark(e.t, e.frame, i);
          for (const c of e.comments || []) {
            this.entry('note', { t: e.t, frame: e.frame, source: e.source, text: c });
            // "line: rpm1 2000 "cut above"": a rule line on rpm1's plot.
            const m = RULE.exec(c);
            if (m && Number.isFinite(Number(m[2]))) this.variable(m[1]).rules.push({ value: Number(m[2]), label: m[3] || '' });
          }
          let pos = false;
          let ang = false;
          for (const name in e.set) {
            const value = e.set[name];
            if (name === 'aircraft') {
              this.aircraftRows.push({ frame: e.frame, t: e.t, name: value });
              this.aircraftFrames.push(e.frame);
              this.lane('aircraft', () => new Lane('aircraft', 'aircraft', 'aircraft', 'aircraft'));
            } else if (name === 'camera') continue;  // its switch is an event of its own
            else if (name === 'key') this.lane('keys', () => new Lane('keys', 'keys', 'key', 'key')).mark(e.t, e.frame, i);
            else if (name in POSITION) {
              if (!pos) o.position.slot(e.t);
              o.position.put(o.position.byKey.get(name), e.frame, value);
              pos = true;
            } else if (name in ANGLES) {
              if (!ang) o.angles.slot(e.t);
              o.angles.put(o.angles.byKey.get(name), e.frame, value);
              ang = true;
            } else if (name === 'state') o.state.slot(e.t).put(o.state.series[0], e.frame, value);
            else if (name === 'sound') {
              o.sound.slot(e.t).put(o.sound.series[0], e.frame, value);
            } else {
              const g = this.variable(name);
              const world = this.world(g);
              g.slot(e.t).put(world, e.frame, value).put(this.scenarioOf(g, world), e.frame, value);
            }
          }
          break;
        }
        case 'write': {
          const g = this.variable(e.variable);
          this.forkScenario(g);
          g.slot(e.t).put(this.world(g), e.frame, e.after)
            .put(g.seriesFor(`writes:${e.source}`, `${e.source} writes`, 'writes', this.writerColour(e.source)), e.frame, e.after, e.before);
          const l = this.lane(`writes:${e.variable}`, () => new Lane(`writes:${e.variable}`, `writes ${e.variable}`, 'write', 'write'));
          l.mark(e.t, e.frame, i);
          l.extend(e.t, e.frame, step, '');
          l.effect = { variable: e.variable };
          break;
        }
        case 'model':
          for (const name in e.set) {
            const g = this.variable(name);
            this.forkScenario(g);
            const s = this.world(g);
            s.label = 'host (model)';
            g.slot(e.t).put(s, e.frame, e.set[name]);
          }
          break;
        case 'animation': {
          const a = o.animations;
          const s = a.seriesFor(e.name, e.name, 'held', SERIES_COLOURS[a.series.length % SERIES_COLOURS.length]);
          a.slot(e.t).put(s, e.frame, e.value);
          break;
        }
        case 'eye':
          o.eye.slot(e.t);
          o.eye.series.forEach((s, k) => o.eye.put(s, e.frame, e.position[k]));
          break;
        case 'view':
          o.view.slot(e.t).put(o.view.series[0], e.frame, e.pitch).put(o.view.series[1], e.frame, e.heading);
          break;
        case 'text': {
          const id = `text:${e.source}:${e.text}`;
          const l = this.lane(id, () => {
            const n = this.lanes.filter((x) => x.kind === 'text').length;
            const [shape, colour] = TEXT_STYLES[n % TEXT_STYLES.length];
            const lane = new Lane(id, e.text, 'text', shape);
            lane.colour = colour;
            lane.source = e.source;
            return lane;
          });
          l.mark(e.t, e.frame, i);
          l.extend(e.t, e.frame, step, '');
          break;
        }
        case 'sound-load':
        case 'sound-start':
          this.lane('sounds', () => new Lane('sounds', 'sounds', 'sound', 'sound')).mark(e.t, e.frame, i);
          break;
        case 'camera':
          this.cameraSwitches.push({ frame: e.frame, t: e.t, from: e.from, to: e.to });
          this.cameraFrames.push(e.frame);
          this.laneById.get('camera').mark(e.t, e.frame, i);
          break;
        case 'camera-request':
          this.laneById.get('camera').mark(e.t, e.frame, i);
          break;
        case 'trap':  // the stored name of an unmodelled call
          this.lane('unmodelled', () => new Lane('unmodelled', 'unmodelled', 'unmodelled', 'unmodelled')).mark(e.t, e.frame, i);
          break;
        default:
          break;  // registrations and service calls (--trace) are in the list only
      }
    }

    // The first write that lowered the throttle, or null.
    firstCut() {
      return this.events.find((e) => e.event === 'write' && e.variable === 'thro' && typeof e.before === 'number' && e.after < e.before) || null;
    }

    // The camera active in frame f; the aircraft a row last named.
    cameraAt(f) {
      const k = lastAtOrBefore(this.cameraFrames, f);
      return k >= 0 ? this.cameraSwitches[k].to : this.firstCamera();
    }

    firstCamera() {
      return this.cameraSwitches.length ? this.cameraSwitches[0].from : this.summary ? this.summary.camera : '';
    }

    aircraftAt(f) {
      const k = lastAtOrBefore(this.aircraftFrames, f);
      return k >= 0 ? this.aircraftRows[k].name : null;
    }

    // Spans that follow from the whole of the data: the camera and the
    // aircraft from one change to the next, a sound while the host says it
    // plays, a write's value until a row sets the variable again.
    spansOf(lane) {
      const end = this.end + this.step;
      const changes = (first, list) => {
        const out = [];
        let name = first;
        let from = this.start;
        for (const [t, next] of list) {
          if (name !== null && t > from) out.push({ from, to: t, name });
          name = next;
          from = t;
        }
        if (name !== null) out.push({ from, to: end, name });
        return out;
      };
      if (lane.kind === 'camera') return changes(this.firstCamera(), this.cameraSwitches.map((s) => [s.t, s.to]));
      if (lane.kind === 'aircraft') return changes(null, this.aircraftRows.map((r) => [r.t, r.name]));
      if (lane.kind === 'sound') {
        const s = this.other.sound.series[0];
        const out = [];
        for (let k = 0; k < s.values.length; ++k) {
          if (s.values[k] === 0) continue;
          const from = this.frameTime(s.frames[k]);
          const to = k + 1 < s.values.length ? this.frameTime(s.frames[k + 1]) : end;
          if (to > from) out.push({ from, to, name: '' });
        }
        return out;
      }
      if (lane.kind === 'write') return this.writeEffects(lane);
      return lane.spans;
    }

    // From each write until the scenario sets the variable again.
    writeEffects(lane) {
      const g = this.variables.get(lane.effect.variable);
      const scenario = g.byKey.get('scenario');
      const rowFrames = scenario ? scenario.frames : [];
      const out = [];
      for (const sp of lane.spans) {
        const k = bound(rowFrames, sp.lastFrame, true);
        const to = k < rowFrames.length ? this.frameTime(rowFrames[k]) : this.end + this.step;
        const last = out[out.length - 1];
        if (last && last.to >= sp.from) last.to = Math.max(last.to, to);
        else out.push({ from: sp.from, to, name: '' });
      }
      return out;
    }
  }

  const LANE_ORDER = ['note', 'text', 'sound', 'write', 'camera', 'aircraft', 'key', 'unmodelled'];

  // ------------------------------------------------------------ the page's data block

  // A number in six significant digits, rounded half up, in %g's layout:
  // how the run's texts write numbers (report_page.cpp, PageDigits, keeps
  // the text itself wherever the two would differ).
  function sixDigits(v) {
    if (v === 0) return Object.is(v, -0) ? '-0' : '0';
    const [m, e] = Math.abs(v).toExponential(5).split('e');
    const digits = m.replace('.', '');
    const x = Number(e);
    const trim = (f) => f.replace(/0+$/, '');
    let out;
    if (x < -4 || x >= 6) {
      const rest = trim(digits.slice(1));
      out = `${digits[0]}${rest ? `.${rest}` : ''}e${x < 0 ? '-' : '+'}${String(Math.abs(x)).padStart(2, '0')}`;
    } else if (x >= 0) {
      const rest = trim(digits.slice(x + 1));
      out = digits.slice(0, x + 1) + (rest ? `.${rest}` : '');
    } else out = `0.${'0'.repeat(-x - 1)}${trim(digits)}`;
    return v < 0 ? `-${out}` : out;
  }

  const quoted = (s) => `"${s.replace(/["\\]/g, (c) => `\\${c}`)}"`;

  // The text of an event whose block left it out, made from its values
  // when it is first asked for: most of a long run's events are never shown.
  class Derived {
    get what() {
      let text;
      switch (this.event) {
        case 'eye': text = `eye at (${this.position.map(sixDigits).join(', ')})`; break;
        case 'view': text = `view pitch ${sixDigits(this.pitch)}, heading ${sixDigits(this.heading)}`; break;
        case 'text': text = `text ${quoted(this.text)} for ${this.duration}`; break;
        case 'sound-load': text = `sound ${quoted(this.file)} loaded as ${this.handle}`; break;
        case 'sound-start': text = `sound ${this.handle} started at ${sixDigits(this.level)}`; break;
        case 'animation': text = `animation ${this.name} ${this.before === null ? '=' : `${this.before} ->`} ${this.value}`; break;
        case 'write':
          text = `write ${this.variable} ${this.before === null ? '(unset)' : sixDigits(this.before)} -> ${sixDigits(this.after)}`;
          break;
        default: {
          const items = [];
          for (const name in this.set) {
            const v = this.set[name];
            if (name === 'state' || name === 'sound') items.push(`${name} ${v}`);
            else if (name === 'camera') items.push(`camera ${v}`);
            else if (name === 'key') items.push(`key ${v.code}${v.modifier ? '+1' : ''}`);
            else items.push(`${name} ${sixDigits(v)}`);
          }
          text = `line ${this.line}: ${items.length ? items.join(', ') : '(nothing set)'}`;
        }
      }
      Object.defineProperty(this, 'what', { value: text, enumerable: true });
      return text;
    }
  }

  const POW10 = [1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9];

  // Value i of an event of shape s: a column of numbers counts on.
  function valueAt(s, x, i) {
    const v = x[2 + i];
    if (!s.isNumber[i]) return v;
    if (typeof v === 'number') s.n[i] += v;
    else if ('v' in v) return v.v;
    else {
      s.k[i] = v.k;
      s.n[i] = v.n;
    }
    return s.n[i] / POW10[s.k[i]];
  }

  // The block as report_page.h describes it, each object handed to `add`
  // as --json printed it.
  function readBlock(entries, add) {
    const shapes = [];
    let rate = 20;
    let first = null;  // frame 0's time
    let frame = 0;
    let reckoned = null;  // the time of the frame, as last worked out
    for (const x of entries) {
      if (!Array.isArray(x)) {
        if (x.shape !== undefined && x.fields) {
          shapes[x.shape] = x;
          // Its columns of numbers: each value's count of 10^-k, as changes.
          x.isNumber = [];
          for (const i of x.numbers || []) x.isNumber[i] = true;
          x.k = [];
          x.n = [];
        } else {
          if (x.event === 'run') rate = x.rate;
          add(x);
        }
        continue;
      }
      const s = shapes[x[0]];
      let t;
      if (Array.isArray(x[1])) {
        frame += x[1][0];
        t = x[1][1];
        reckoned = null;
        if (frame === 0 && first === null) first = t;
      } else if (x[1] === 0 && reckoned !== null) {
        t = reckoned;  // the frame's other events: its time once, not a number each
      } else {
        frame += x[1];
        t = reckoned = first + frame / rate;
      }
      const e = s.what ? {} : new Derived();
      e.t = t;
      e.frame = frame;
      e.source = s.source;
      e.event = s.event;
      let i = 0;  // the value's place among the shape's values, at x[2 + i]
      for (const name of s.fields) {
        if (name === 'set' && s.set) {
          const set = {};
          for (const c of s.set) set[c] = valueAt(s, x, i++);
          e.set = set;
        } else e[name] = valueAt(s, x, i++);
      }
      if (s.what) e.what = x[2 + i];
      add(e);
    }
  }
