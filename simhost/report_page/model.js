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

  // Growable typed arrays: a long run's millions of frames and events
  // cost neither an object each nor the collector's time.
  function grown(a, need) {
    if (need <= a.length) return a;
    const b = new a.constructor(Math.max(need, a.length * 2));
    b.set(a);
    return b;
  }

  // A series: its changes (slot in the group's x, frame, value, and for
  // writes the value before) and the column uPlot draws, one entry per slot.
  // Slots, frames and values are typed arrays, `count` of them in use;
  // `slots`, `frames` and `values` are views of exactly those. A value that
  // is no number (a null) turns the values into a plain array for good.
  class Series {
    constructor(key, label, kind, colour, dash) {
      Object.assign(this, { key, label, kind, colour, dash });
      this.slotStore = new Uint32Array(8);
      this.frameStore = new Float64Array(8);
      this.count = 0;
      this.valueStore = new Float64Array(8);
      this.plain = null;
      this.views = null;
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

    // Room for n changes at once: a long run's page knows them beforehand.
    reserve(n) {
      if (!(n > this.frameStore.length)) return;
      this.slotStore = grown(this.slotStore, n);
      this.frameStore = grown(this.frameStore, n);
      if (!this.plain) this.valueStore = grown(this.valueStore, n);
    }

    get slots() { return this.viewed().slots; }
    get frames() { return this.viewed().frames; }
    get values() { return this.plain || this.viewed().values; }
    viewed() {
      const n = this.count;
      if (!this.views || this.views.frames.length !== n) {
        this.views = { slots: this.slotStore.subarray(0, n), frames: this.frameStore.subarray(0, n),
          values: this.valueStore.subarray(0, n) };
      }
      return this.views;
    }

    push(slot, frame, value) {
      const n = this.count;
      if (n === this.frameStore.length) {
        this.slotStore = grown(this.slotStore, n + 1);
        this.frameStore = grown(this.frameStore, n + 1);
        if (!this.plain) this.valueStore = grown(this.valueStore, n + 1);
      }
      this.slotStore[n] = slot;
      this.frameStore[n] = frame;
      this.count = n + 1;
      if (this.plain) this.plain.push(value);
      else if (typeof value === 'number') this.valueStore[n] = value;
      else {
        this.plain = Array.from(this.valueStore.subarray(0, n));
        this.plain.push(value);
      }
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
      for (const k of ['befores', 'column']) this[k] = of[k];
    }

    get values() { return this.of ? this.of.values : super.values; }

    get slots() { return this.of ? this.of.slots : super.slots; }
    get frames() { return this.of ? this.of.frames : super.frames; }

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
      this.column = of.column.slice();
      this.plain = of.plain && of.plain.slice();
      this.valueStore = of.valueStore.slice();
      this.slotStore = of.slotStore.slice();
      this.frameStore = of.frameStore.slice();
      this.count = of.count;
      this.befores = [];
      Object.assign(this, { lo: of.lo, hi: of.hi, integers: of.integers, few: new Set(of.few), filled: of.filled });
    }
  }

  // A plot's data: one slot per change, in the order the host saw them, so
  // that a row and a write in the same frame both show, at the same time.
  // `held` series keep their value until the next one (stepped lines);
  // `writes` series are points at the frames a plug-in wrote.
  class Group {
    // `sizes`: how many changes each series will have, where known.
    constructor(id, title, about, sizes = null) {
      Object.assign(this, { id, title, about, sizes });
      this.series = [];
      this.byKey = new Map();
      // The slots' times, typed and sized once where the counts are known; x is a view of those in use.
      let most = 8;
      for (const k in sizes || {}) if (sizes[k] > most) most = sizes[k];
      this.xStore = new Float64Array(most);
      this.xCount = 0;
      this.xView = null;
      this.rules = [];  // {value, label}: rule lines the scenario declared
    }

    seriesFor(key, label, kind, colour, dash, mirrorOf = null) {
      let s = this.byKey.get(key);
      if (!s) {
        s = mirrorOf ? new Mirror(mirrorOf, key, label, kind, colour, dash) : new Series(key, label, kind, colour, dash);
        if (this.sizes && !mirrorOf) s.reserve(this.sizes[key]);
        this.byKey.set(key, s);
        this.series.push(s);
      }
      return s;
    }

    // A new slot at time t; put() fills it.
    slot(t) {
      const n = this.xCount;
      if (n === this.xStore.length) this.xStore = grown(this.xStore, n + 1);
      this.xStore[n] = t;
      this.xCount = n + 1;
      return this;
    }

    get x() {
      if (!this.xView || this.xView.length !== this.xCount || this.xView.buffer !== this.xStore.buffer)
        this.xView = this.xStore.subarray(0, this.xCount);
      return this.xView;
    }

    put(s, frame, value, before) {
      if (s.of) return this;  // a mirror has the change already
      s.push(this.xCount - 1, frame, value);
      if (s.kind === 'writes') s.befores.push(before);
      return this;
    }

    // The columns uPlot draws, one entry per slot, brought up to date.
    columns() {
      const n = this.xCount;
      return [this.x, ...this.series.map((s) => {
        if (s.of) return s.of.column;  // filled as its original is, first
        const c = s.column;
        while (c.length < n) c.push(null);
        const slots = s.slots;
        const values = s.values;
        for (; s.filled < slots.length; ++s.filled) c[slots[s.filled]] = values[s.filled];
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

  // A shape: what the values of its events are (report_page.h, PageData):
  // value i of an event is field i's, a set's columns standing in for it,
  // then its text where the block keeps it. Worked out once per shape, into
  // objects of one layout, so that the pass over the events stays monomorphic.
  const COLUMNS = new Set(['set', 'read']);  // the one field whose values a shape names ("set")
  class Shape {
    constructor(x) {
      this.shape = x.shape;
      this.event = x.event;
      this.source = x.source;
      this.fields = x.fields;
      this.set = x.set;
      this.what = x.what;
      this.numbers = x.numbers || [];
      this.slot = {};  // field -> its value's place, the set aside
      this.setAt = -1;
      this.lists = x.lists || null;  // field -> its length, for a list of numbers held a value per element
      this.listAt = [];  // place -> the length of the list there
      let i = 0;
      for (const name of this.fields) {
        if (COLUMNS.has(name) && this.set) {
          this.setAt = i;
          i += this.set.length;
        } else if (this.lists && this.lists[name] !== undefined) {
          this.slot[name] = i;
          this.listAt[i] = this.lists[name];
          i += this.lists[name];
        } else this.slot[name] = i++;
      }
      this.whatAt = this.what ? i++ : -1;
      this.size = i;
      this.isNumber = new Uint8Array(i);
      for (const k of this.numbers) this.isNumber[k] = 1;
      this.k = new Uint8Array(i);  // each column of numbers' scale and count, as the block counts on
      this.n = new Float64Array(i);
      this.last = -1;  // where its last event's values are
      this.listKind = this.event === 'row' ? (this.set && this.set.includes('key') ? 'key' : 'row') : LIST_KINDS.get(this.event) || 'other';
      this.targets = [];  // per set column, the series a row's value goes to (RunData.indexRow)
      this.writes = null;  // where a write's value goes, by variable (RunData.indexed)
    }
  }
  function shapeReady(x) { return new Shape(x); }

  // The run's events as columns: each one's shape, frame, time and where
  // its values start in one array of numbers; a value that is no number
  // stands there as its place among `others`, and an odd one in a column
  // of numbers (null, a text) as NaN with the value in `odd`. An event's
  // object is made only when asked for (get), as --json printed it.
  class Events {
    constructor() {
      this.length = 0;
      this.shapes = [];
      this.byKey = new Map();  // shapes of objects added whole (live), by what they hold
      this.sh = new Uint32Array(1024);
      this.fr = new Float64Array(1024);
      this.tm = new Float64Array(1024);
      this.off = new Uint32Array(1024);
      this.vals = new Float64Array(8192);
      this.used = 0;
      this.others = [];
      this.odd = new Map();
      this.view = null;
    }

    // Room for n more events of `values` values in all.
    reserve(n, values) {
      for (const k of ['sh', 'fr', 'tm', 'off']) this[k] = grown(this[k], this.length + n);
      this.vals = grown(this.vals, this.used + values);
    }

    // A new event of shape s; its values are then put at off[i] + slot.
    open(s, frame, t) {
      const i = this.length;
      if (i === this.sh.length) {
        for (const k of ['sh', 'fr', 'tm', 'off']) this[k] = grown(this[k], i + 1);
      }
      this.vals = grown(this.vals, this.used + s.size);
      this.sh[i] = s.shape;
      this.fr[i] = frame;
      this.tm[i] = t;
      this.off[i] = this.used;
      this.used += s.size;
      this.length = i + 1;
      this.view = null;
      return i;
    }

    putNumber(o, v) {
      if (typeof v === 'number') this.vals[o] = v;
      else {
        this.vals[o] = NaN;
        this.odd.set(o, v);
      }
    }

    putOther(o, v) {
      this.vals[o] = this.others.length;
      this.others.push(v);
    }

    // An event given whole, as --json prints it: a shape for what it holds.
    add(e) {
      const fields = Object.keys(e).filter((k) => k !== 't' && k !== 'frame' && k !== 'source' && k !== 'event' && k !== 'what');
      const set = e.set && typeof e.set === 'object' && !Array.isArray(e.set) ? Object.keys(e.set) : undefined;
      const key = JSON.stringify([e.event, e.source, fields, set || null, 'what' in e]);
      let s = this.byKey.get(key);
      if (!s) {
        s = shapeReady({ shape: this.shapes.length, event: e.event, source: e.source, fields, set, what: 'what' in e, numbers: [] });
        this.shapes.push(s);
        this.byKey.set(key, s);
      }
      const i = this.open(s, e.frame, e.t);
      const o = this.off[i];
      for (const name of fields) {
        if (name === 'set' && set) set.forEach((c, k) => this.putOther(o + s.setAt + k, e.set[c]));
        else this.putOther(o + s.slot[name], e[name]);
      }
      if (s.what) this.putOther(o + s.whatAt, e.what);
      return i;
    }

    shapeOf(i) { return this.shapes[this.sh[i]]; }
    frame(i) { return this.fr[i]; }
    source(i) { return this.shapes[this.sh[i]].source; }
    kind(i) { return this.shapes[this.sh[i]].event; }

    // Value `slot` of event i (a list of numbers held a value per element as its array).
    value(i, slot) {
      const s = this.shapes[this.sh[i]];
      const list = s.listAt[slot];
      if (list !== undefined) return Array.from({ length: list }, (_, k) => this.single(i, slot + k));
      return this.single(i, slot);
    }

    single(i, slot) {
      const s = this.shapes[this.sh[i]];
      const o = this.off[i] + slot;
      if (s.isNumber[slot]) {
        const v = this.vals[o];
        return v === v ? v : this.odd.get(o);
      }
      return this.others[this.vals[o]];
    }

    // The value of event i's field, or undefined where it has none.
    field(i, name) {
      const at = this.shapes[this.sh[i]].slot[name];
      return at === undefined ? undefined : this.value(i, at);
    }

    // The events' frames, in order, for searching.
    frames() {
      return this.view || (this.view = this.fr.subarray(0, this.length));
    }

    // Event i as --json printed it.
    get(i) {
      const s = this.shapes[this.sh[i]];
      const e = s.what ? {} : new Derived();
      e.t = this.tm[i];
      e.frame = this.fr[i];
      e.source = s.source;
      e.event = s.event;
      let k = 0;
      for (const name of s.fields) {
        if (COLUMNS.has(name) && s.set) {
          const set = {};
          for (const c of s.set) set[c] = this.value(i, k++);
          e[name] = set;
        } else {
          e[name] = this.value(i, k);
          k += s.listAt[k] || 1;
        }
      }
      if (s.what) e.what = this.value(i, k);
      return e;
    }

    // As an array would: for the console, the tests and the rare whole search.
    *[Symbol.iterator]() { for (let i = 0; i < this.length; ++i) yield this.get(i); }
    find(f) { for (let i = 0; i < this.length; ++i) { const e = this.get(i); if (f(e)) return e; } return undefined; }
    some(f) { return this.find(f) !== undefined; }
    filter(f) { return [...this].filter(f); }
    map(f) { return [...this].map(f); }
    toJSON() { return [...this]; }
  }

  class RunData {
    constructor() {
      this.run = null;
      this.summary = null;
      this.events = new Events();  // every event, in order
      this.sizes = new Map();  // changes a series will have, by what sets them: a row's column, '@eye', '@view'
      // What each plug-in read in the frames it did something in, kept by
      // a plain run for the page alone ({frame, source, read: {code: value}}),
      // in columns of their own that share the events' shapes.
      this.reads = new Events();
      this.reads.shapes = this.events.shapes;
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
      const ev = this.events;
      for (let i = 0; i < ev.length; ++i) if (ev.fr[i] >= 0) return ev.tm[i];
      return 0;
    }
    get end() { return this.summary ? this.summary.end : this.lastT; }
    get frames() { return this.summary ? this.summary.frames : this.run ? this.run.frames : 0; }
    get step() { return 1 / this.rate; }
    get eventFrames() { return this.events.frames(); }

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
      if (o.event === 'reads') return this.reads.add(o);
      return this.indexed(this.events.add(o));
    }

    begin(run) {
      this.run = run;
      const z = this.sizes;
      const several = (id, title, about, names, of = names) => {
        const g = new Group(id, title, about, Object.fromEntries(names.map((n, i) => [n, z.get(of[i])])));
        names.forEach((n, i) => g.seriesFor(n, n, 'held', SERIES_COLOURS[i % SERIES_COLOURS.length]));
        return g;
      };
      this.other = {
        animations: new Group('animations', 'animations', 'values the plug-ins set on parts'),
        eye: several('eye', 'eye position', 'the camera\'s eye point', ['x', 'y', 'z'], ['@eye', '@eye', '@eye']),
        view: several('view', 'view direction', 'radians', ['pitch', 'heading'], ['@view', '@view']),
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
      if (!g) {
        const n = this.sizes.get(code);
        g = new Group(`var-${code}`, code, VARIABLES[code] || 'host variable', { value: n, scenario: n });
        this.variables.set(code, g);
      }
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
      const e = this.events.get(x);
      return { t: e.t, frame: e.frame, source: e.source, text: e.what };
    }

    entryFrame(k) {
      const x = this.entries[k];
      return typeof x === 'number' ? this.events.frame(x) : x.frame;
    }

    writerColour(source) {
      return WRITER_COLOURS[Math.max(0, this.plugins.indexOf(source)) % WRITER_COLOURS.length];
    }

    // What frame f's plug-ins read: source -> [[code, value]...], or null
    // where the data has none.
    readsAt(f) {
      let out = null;
      const r = this.reads;
      for (let k = lastAtOrBefore(r.frames(), f - 1) + 1; k < r.length && r.fr[k] === f; ++k) {
        out ||= new Map();
        out.set(r.source(k), Object.entries(r.get(k).read));
      }
      return out;
    }

    // Event i, now in `events`, into the plots, lanes and table.
    indexed(i) {
      const d = this.events;
      const s = d.shapeOf(i);
      const t = d.tm[i];
      const frame = d.fr[i];
      const slot = s.slot;
      if (frame >= 0) this.lastT = t;
      this.entry(s.listKind, i);
      const o = this.other;
      const step = this.step;
      switch (s.event) {
        case 'row':
          this.indexRow(i, s, t, frame);
          break;
        case 'write': {
          const variable = d.value(i, slot.variable);
          const after = d.value(i, slot.after);
          // Where this plug-in's writes of this variable go, found once.
          s.writes ||= new Map();
          let to = s.writes.get(variable);
          if (!to) {
            const g = this.variable(variable);
            this.forkScenario(g);
            const lane = this.lane(`writes:${variable}`, () => new Lane(`writes:${variable}`, `writes ${variable}`, 'write', 'write'));
            lane.effect = { variable };
            to = { g, world: this.world(g), lane,
              writes: g.seriesFor(`writes:${s.source}`, `${s.source} writes`, 'writes', this.writerColour(s.source)) };
            s.writes.set(variable, to);
          }
          to.g.slot(t).put(to.world, frame, after).put(to.writes, frame, after, d.value(i, slot.before));
          to.lane.mark(t, frame, i);
          to.lane.extend(t, frame, step, '');
          break;
        }
        case 'model':
          for (let c = 0; s.set && c < s.set.length; ++c) {
            const g = this.variable(s.set[c]);
            this.forkScenario(g);
            const w = this.world(g);
            w.label = 'host (model)';
            g.slot(t).put(w, frame, d.value(i, s.setAt + c));
          }
          break;
        case 'animation': {
          const a = o.animations;
          const name = d.value(i, slot.name);
          const ser = a.seriesFor(name, name, 'held', SERIES_COLOURS[a.series.length % SERIES_COLOURS.length]);
          a.slot(t).put(ser, frame, d.value(i, slot.value));
          break;
        }
        case 'eye': {
          const at = slot.position;
          o.eye.slot(t);
          if (s.listAt[at] === 3) for (let k = 0; k < 3; ++k) o.eye.put(o.eye.series[k], frame, d.single(i, at + k));
          else {
            const position = d.value(i, at);
            for (let k = 0; k < 3; ++k) o.eye.put(o.eye.series[k], frame, position[k]);
          }
          break;
        }
        case 'view':
          o.view.slot(t).put(o.view.series[0], frame, d.value(i, slot.pitch)).put(o.view.series[1], frame, d.value(i, slot.heading));
          break;
        case 'text': {
          const text = d.value(i, slot.text);
          const id = `text:${s.source}:${text}`;
          const l = this.laneById.get(id) || this.lane(id, () => {
            const n = this.lanes.filter((x) => x.kind === 'text').length;
            const [shape, colour] = TEXT_STYLES[n % TEXT_STYLES.length];
            const lane = new Lane(id, text, 'text', shape);
            lane.colour = colour;
            lane.source = s.source;
            return lane;
          });
          l.mark(t, frame, i);
          l.extend(t, frame, step, '');
          break;
        }
        case 'sound-load':
        case 'sound-start':
          (this.laneById.get('sounds') || this.lane('sounds', () => new Lane('sounds', 'sounds', 'sound', 'sound'))).mark(t, frame, i);
          break;
        case 'camera':
          this.cameraSwitches.push({ frame, t, from: d.value(i, slot.from), to: d.value(i, slot.to) });
          this.cameraFrames.push(frame);
          this.laneById.get('camera').mark(t, frame, i);
          break;
        case 'camera-request':
          this.laneById.get('camera').mark(t, frame, i);
          break;
        case 'trap':  // the stored name of an unmodelled call
          this.lane('unmodelled', () => new Lane('unmodelled', 'unmodelled', 'unmodelled', 'unmodelled')).mark(t, frame, i);
          break;
        default:
          break;  // registrations and service calls (--trace) are in the list only
      }
    }

    // A row: its notes, then each value it sets into its plot. Where each
    // column goes is worked out once per shape: a long run has a row a frame.
    indexRow(i, s, t, frame) {
      const d = this.events;
      const o = this.other;
      const comments = s.slot.comments === undefined ? null : d.value(i, s.slot.comments);
      if (comments && comments.length) {
        this.lane('notes', () => new Lane('notes', 'notes', 'note', 'note')).mark(t, frame, i);
        for (const c of comments) {
          this.entry('note', { t, frame, source: s.source, text: c });
          // "line: rpm1 2000 "cut above"": a rule line on rpm1's plot.
          const m = RULE.exec(c);
          if (m && Number.isFinite(Number(m[2]))) this.variable(m[1]).rules.push({ value: Number(m[2]), label: m[3] || '' });
        }
      }
      if (!s.set) return;
      let pos = false;
      let ang = false;
      for (let c = 0; c < s.set.length; ++c) {
        const name = s.set[c];
        const value = d.value(i, s.setAt + c);
        // A variable's column: its host value and its scenario line, found once.
        const to = s.targets[c];
        if (to) {
          to.g.slot(t).put(to.world, frame, value).put(to.scenario, frame, value);
          continue;
        }
        if (name === 'aircraft') {
          this.aircraftRows.push({ frame, t, name: value });
          this.aircraftFrames.push(frame);
          this.lane('aircraft', () => new Lane('aircraft', 'aircraft', 'aircraft', 'aircraft'));
        } else if (name === 'camera') continue;  // its switch is an event of its own
        else if (name === 'key') (this.laneById.get('keys') || this.lane('keys', () => new Lane('keys', 'keys', 'key', 'key'))).mark(t, frame, i);
        else if (name in POSITION) {
          if (!pos) o.position.slot(t);
          o.position.put(o.position.series[POSITION[name]], frame, value);
          pos = true;
        } else if (name in ANGLES) {
          if (!ang) o.angles.slot(t);
          o.angles.put(o.angles.series[ANGLES[name]], frame, value);
          ang = true;
        } else if (name === 'state') o.state.slot(t).put(o.state.series[0], frame, value);
        else if (name === 'sound') o.sound.slot(t).put(o.sound.series[0], frame, value);
        else {
          const g = this.variable(name);
          const world = this.world(g);
          const scenario = this.scenarioOf(g, world);
          g.slot(t).put(world, frame, value).put(scenario, frame, value);
          s.targets[c] = { g, world, scenario };
        }
      }
    }

    // The events of a kind, as objects.
    eventsOf(kind) {
      const d = this.events;
      const out = [];
      for (let i = 0; i < d.length; ++i) if (d.kind(i) === kind) out.push(d.get(i));
      return out;
    }

    // The first write that lowered the throttle, or null.
    firstCut() {
      const d = this.events;
      for (let i = 0; i < d.length; ++i) {
        if (d.kind(i) !== 'write' || d.field(i, 'variable') !== 'thro') continue;
        const before = d.field(i, 'before');
        if (typeof before === 'number' && d.field(i, 'after') < before) return d.get(i);
      }
      return null;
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
        case 'reads':
          text = `read ${Object.entries(this.read).map(([code, v]) => `${code} ${v === null ? 'unset' : sixDigits(v)}`).join(', ')}`;
          break;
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

  // The block as report_page.h describes it, read into `data` (a RunData):
  // the run, the summary and what a plain run's plug-ins read as objects,
  // the chunks' columns straight into the events' columns, one pass.
  function readBlock(entries, data) {
    const ev = data.events;
    // How many values each series will have, so that its arrays are made once.
    const counts = [];
    const shapes = [];
    for (const x of entries) {
      if (x.order) {
        for (const o of x.order) {
          const k = o < 0 ? -1 - o : o;
          counts[k] = (counts[k] || 0) + 1;
        }
      } else if (x.shape !== undefined && x.fields) shapes[x.shape] = x;
    }
    const sizes = data.sizes;
    const more = (key, n) => sizes.set(key, (sizes.get(key) || 0) + n);
    let events = 0;
    let values = 0;
    shapes.forEach((s, k) => {
      const n = counts[k] || 0;
      if (s.event === 'reads') return;  // in columns of their own
      events += n;
      values += n * (s.fields.length + (s.set ? s.set.length : 0) + 1);  // at least its values
      if (s.event === 'row' && s.set) for (const c of s.set) more(c, n);
      else if (s.event === 'eye' || s.event === 'view') more(`@${s.event}`, n);
    });
    ev.reserve(events, values);
    let rate = 20;
    let first = null;  // frame 0's time
    let frame = 0;
    let reckoned = null;  // the time of the frame, as last worked out
    for (const x of entries) {
      if (!x.order) {
        if (x.shape !== undefined && x.fields) ev.shapes[x.shape] = shapeReady(x);
        else {
          if (x.event === 'run') rate = x.rate;
          data.add(x);
        }
        continue;
      }
      const { order, frames, columns } = x;
      const at = [];  // by shape: its next place in its columns in this chunk
      for (let e = 0; e < order.length; ++e) {
        const o = order[e];
        const same = o < 0;
        const s = ev.shapes[same ? -1 - o : o];
        const step = frames[e];
        let t;
        if (typeof step !== 'number') {
          frame += step[0];
          t = step[1];
          reckoned = null;
          if (frame === 0 && first === null) first = t;
        } else if (step === 0 && reckoned !== null) {
          t = reckoned;  // the frame's other events: its time once, not a number each
        } else {
          frame += step;
          t = reckoned = first + frame / rate;
        }
        const into = s.event === 'reads' ? data.reads : ev;
        const i = into.open(s, frame, t);
        const off = into.off[i];
        const n = s.size;
        if (same) {
          // The shape's last values again: numbers, places among `others` and odd ones alike.
          into.vals.copyWithin(off, s.last, s.last + n);
          for (let k = 0; k < n; ++k) if (!(into.vals[off + k] === into.vals[off + k])) into.odd.set(off + k, into.odd.get(s.last + k));
          s.last = off;
          if (into === ev) data.indexed(i);
          continue;
        }
        s.last = off;
        const cols = columns[s.shape];
        const c = at[s.shape] || 0;
        at[s.shape] = c + 1;
        const vals = into.vals;
        const isNumber = s.isNumber;
        const scale = s.k;
        const count = s.n;
        for (let k = 0; k < n; ++k) {
          const v = cols[k][c];
          if (isNumber[k] === 0) into.putOther(off + k, v);
          else if (typeof v === 'number') vals[off + k] = (count[k] += v) / POW10[scale[k]];  // a column of numbers counts on
          else if ('v' in v) into.putNumber(off + k, v.v);
          else {
            scale[k] = v.k;
            count[k] = v.n;
            vals[off + k] = v.n / POW10[v.k];
          }
        }
        if (into === ev) data.indexed(i);
      }
    }
  }
