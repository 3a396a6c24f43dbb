// The page of a simhost run. The data block holds the run's objects exactly
// as `simhost run --json` prints them, as one array; this script plots them
// with uPlot on one shared time axis. Texts from the run (plug-in texts,
// names, paths) only ever go into the page as text, never as markup.
(function () {
  'use strict';
  performance.mark('page-start');

  const $ = (id) => document.getElementById(id);
  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  // ------------------------------------------------------------ numbers

  // The readout shows values exactly.
  const exact = (v) => (v === null || v === undefined ? '(none)' : String(v));
  const seconds = (t) => `${t.toFixed(3)} s`;
  const keyText = (k) => `${k.code}${k.modifier ? '+1' : ''}`;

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
  };
  const SERIES_COLOURS = ['#1f5fa8', '#d9480f', '#2b8a3e', '#7048e8', '#c2255c', '#0c8599', '#e67700'];
  const WRITER_COLOURS = ['#d9480f', '#2b8a3e', '#7048e8', '#c2255c', '#e67700'];
  const BAND_COLOURS = ['#a5d8ff', '#ffd8a8', '#b2f2bb', '#d0bfff', '#fcc2d7', '#99e9f2', '#ffec99'];

  // First index i of a sorted list with list[i] > value (after) or >= value.
  function bound(list, value, after) {
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (list[mid] < value || (after && list[mid] === value)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  const lastAtOrBefore = (list, value) => bound(list, value, true) - 1;

  // ------------------------------------------------------------ the run as plots

  // A plot's data: one slot per change, in the order the host saw them, so
  // that a row and a write in the same frame both show, at the same time.
  // `held` series keep their value until the next one (stepped lines);
  // `writes` series are points at the frames a plug-in wrote.
  class Group {
    constructor(id, title, about) {
      this.id = id;
      this.title = title;
      this.about = about;
      this.series = [];
      this.byKey = new Map();
      this.x = [];
    }

    seriesFor(key, label, kind, style) {
      let s = this.byKey.get(key);
      if (!s) {
        s = { key, label, kind, style, slots: [], frames: [], values: [], befores: [] };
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
      s.slots.push(this.x.length - 1);
      s.frames.push(frame);
      s.values.push(value);
      if (s.kind === 'writes') s.befores.push(before);
      return this;
    }

    // The columns uPlot draws; held lines reach the end of the run.
    close(tEnd) {
      const end = this.x[this.x.length - 1] < tEnd;
      if (end) this.x.push(tEnd);
      let lo = Infinity;
      let hi = -Infinity;
      for (const s of this.series) {
        s.column = new Array(this.x.length).fill(null);
        for (let k = 0; k < s.slots.length; ++k) {
          const v = s.values[k];
          s.column[s.slots[k]] = v;
          if (typeof v === 'number') {
            if (v < lo) lo = v;
            if (v > hi) hi = v;
          }
        }
        if (end && s.kind === 'held') s.column[this.x.length - 1] = s.values[s.values.length - 1];
      }
      if (lo > hi) [lo, hi] = [0, 1];
      const pad = hi > lo ? (hi - lo) * 0.08 : Math.abs(lo) * 0.1 || 1;
      this.yRange = [lo - pad, hi + pad];
    }
  }

  function buildModel(objects) {
    const run = objects.find((o) => o.event === 'run');
    if (!run) throw new Error('no "run" object');
    const summary = objects.findLast ? objects.findLast((o) => o.event === 'summary')
                                     : objects.filter((o) => o.event === 'summary').pop();
    const events = objects.filter((o) => o.event !== 'run' && o.event !== 'summary');
    const rate = run.rate;
    const framed = events.filter((e) => e.frame >= 0);
    const start = summary ? summary.start : framed.length ? framed[0].t : 0;
    const end = summary ? summary.end : framed.length ? framed[framed.length - 1].t : start;
    const frames = summary ? summary.frames : run.frames;
    const plugins = run.plugins.map((p) => p.name);
    const writerColour = (source) => WRITER_COLOURS[Math.max(0, plugins.indexOf(source)) % WRITER_COLOURS.length];

    const variables = new Map();  // code -> Group, in first-seen order
    const variable = (code) => {
      let g = variables.get(code);
      if (!g) variables.set(code, (g = new Group(`var-${code}`, code, VARIABLES[code] || 'host variable')));
      return g;
    };
    const world = (g) => g.seriesFor('value', 'value', 'held', { stroke: '#1f5fa8', width: 2 });
    const fromScenario = (g) => g.seriesFor('scenario', 'scenario', 'held', { stroke: '#868e96', width: 1.5, dash: [5, 4] });
    const writes = (g, source) => g.seriesFor(`writes:${source}`, `${source} writes`, 'writes', { stroke: writerColour(source) });
    const several = (id, title, about, names) => {
      const g = new Group(id, title, about);
      names.forEach((n, i) => g.seriesFor(n, n, 'held', { stroke: SERIES_COLOURS[i % SERIES_COLOURS.length], width: 1.5 }));
      return g;
    };
    const animations = new Group('animations', 'animations', 'values the plug-ins set on parts');
    const eye = several('eye', 'eye position', 'the camera\'s eye point', ['x', 'y', 'z']);
    const view = several('view', 'view direction', 'radians', ['pitch', 'heading']);
    const position = several('position', 'reference position', 'px py pz, as the scenario sets them', ['px', 'py', 'pz']);
    const angles = several('angles', 'reference angles', 'pitch and heading, radians, as the scenario sets them', ['pitch', 'heading']);
    const state = several('state', 'state', 'the state flags the host answers', ['state']);
    const sound = several('sound', 'sound status', 'what SoundStatus answers', ['sound']);

    const lanes = [
      { id: 'text', label: 'texts', marks: [] },
      { id: 'sound', label: 'sounds', marks: [] },
      { id: 'camera', label: 'camera', marks: [] },
      { id: 'key', label: 'keys', marks: [] },
      { id: 'trap', label: 'traps', marks: [] },
    ];
    const lane = Object.fromEntries(lanes.map((l) => [l.id, l]));
    const cameraSwitches = [];  // {frame, t, to}
    const aircraftRows = [];     // {frame, t, name}
    const eventFrames = [];

    for (let i = 0; i < events.length; ++i) {
      const e = events[i];
      eventFrames.push(e.frame);
      const mark = () => ({ t: e.t, frame: e.frame, event: i });
      switch (e.event) {
        case 'row': {
          const set = e.set;
          let pos = false;
          let ang = false;
          for (const name in set) {
            const value = set[name];
            if (name === 'aircraft') aircraftRows.push({ frame: e.frame, t: e.t, name: value });
            else if (name === 'camera') continue;  // its switch is an event of its own
            else if (name === 'key') lane.key.marks.push(mark());
            else if (name === 'px' || name === 'py' || name === 'pz') {
              if (!pos) position.slot(e.t);
              position.put(position.byKey.get(name), e.frame, value);
              pos = true;
            } else if (name === 'pitch' || name === 'heading') {
              if (!ang) angles.slot(e.t);
              angles.put(angles.byKey.get(name), e.frame, value);
              ang = true;
            } else if (name === 'state') state.slot(e.t).put(state.series[0], e.frame, value);
            else if (name === 'sound') sound.slot(e.t).put(sound.series[0], e.frame, value);
            else {
              const g = variable(name);
              g.slot(e.t).put(world(g), e.frame, value).put(fromScenario(g), e.frame, value);
            }
          }
          break;
        }
        case 'write': {
          const g = variable(e.variable);
          g.slot(e.t).put(world(g), e.frame, e.after).put(writes(g, e.source), e.frame, e.after, e.before);
          break;
        }
        case 'animation': {
          const s = animations.seriesFor(e.name, e.name, 'held',
            { stroke: SERIES_COLOURS[animations.series.length % SERIES_COLOURS.length], width: 1.5 });
          animations.slot(e.t).put(s, e.frame, e.value);
          break;
        }
        case 'eye':
          eye.slot(e.t);
          eye.series.forEach((s, k) => eye.put(s, e.frame, e.position[k]));
          break;
        case 'view':
          view.slot(e.t).put(view.series[0], e.frame, e.pitch).put(view.series[1], e.frame, e.heading);
          break;
        case 'text':
          lane.text.marks.push(mark());
          break;
        case 'sound-load':
        case 'sound-start':
          lane.sound.marks.push(mark());
          break;
        case 'camera':
          cameraSwitches.push({ frame: e.frame, t: e.t, from: e.from, to: e.to });
          lane.camera.marks.push(mark());
          break;
        case 'camera-request':
          lane.camera.marks.push(mark());
          break;
        case 'trap':
          lane.trap.marks.push(mark());
          break;
        default:
          break;  // service calls (--trace) are listed in the readout only
      }
    }

    const groups = [...variables.values(), animations, eye, view, position, angles, state, sound]
      .filter((g) => g.series.some((s) => s.values.length));
    for (const g of groups) {
      g.series = g.series.filter((s) => s.values.length);
      g.close(end);
    }
    const firstCamera = cameraSwitches.length ? cameraSwitches[0].from : summary ? summary.camera : '';
    // For the cursor: the frames to search, made once.
    const cameraFrames = cameraSwitches.map((s) => s.frame);
    const aircraftFrames = aircraftRows.map((x) => x.frame);
    return { run, summary, events, eventFrames, rate, start, end, frames, plugins, groups, lanes,
             cameraSwitches, cameraFrames, firstCamera, aircraftRows, aircraftFrames };
  }

  // ------------------------------------------------------------ header

  // An event's words, as the text report has them; the data carries them.
  const describe = (e) => (typeof e.what === 'string' ? e.what : JSON.stringify(e));

  // The run's header and summary, as the data lists them: a term, its
  // lines, a line's source in bold; a fault stands out.
  function showFacts(list, facts) {
    for (const f of facts || []) {
      const dt = el('dt', f.fault ? 'fault' : null, f.term);
      list.append(dt);
      for (const line of f.lines) {
        const dd = el('dd', f.fault ? 'fault' : null);
        if (line.source) dd.append(el('b', null, line.source), '  ');
        dd.append(line.text);
        list.append(dd);
      }
    }
  }

  function showHeader(m) {
    const { run, summary: s } = m;
    document.title = `simhost run ${run.scenario}`;
    $('scenario-name').textContent = run.scenario;
    const facts = $('facts');
    showFacts(facts, run.facts);
    if (!s) {
      facts.append(el('dt', 'fault', 'summary'), el('dd', 'fault', 'none: the run ended before its summary'));
      return;
    }
    showFacts(facts, s.facts);
  }

  // ------------------------------------------------------------ plots

  const AXIS_WIDTH = 70;  // the same for every plot, so that their times line up
  const FONT = '11px system-ui, sans-serif';
  const TIME_STEPS = [0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200];
  const plots = [];
  let model;
  let view;  // the time span shown by every plot

  function timeLabels(u, splits) {
    const span = view.max - view.min;
    if (span >= 600)
      return splits.map((v) => `${Math.floor(v / 60)}:${String(Math.floor(v % 60)).padStart(2, '0')}`);
    const digits = span < 2 ? 2 : span < 20 ? 1 : 0;
    return splits.map((v) => v.toFixed(digits));
  }

  const frameAt = (t) => Math.min(model.frames - 1, Math.max(0, Math.round((t - model.start) * model.rate)));
  const frameTime = (f) => model.start + f / model.rate;

  // The cursor sits on frames: the values it shows are those of one frame.
  function snap(u, left, top) {
    if (left < 0) return [left, top];
    return [Math.round(u.valToPos(frameTime(frameAt(u.posToVal(left, 'x'))), 'x')), top];
  }

  function plotWidth() {
    return Math.max(320, $('plots').clientWidth - 2);
  }

  function makePlot(card, { height, series, data, yRange, yAxis = {}, draw, lane }) {
    const opts = {
      width: plotWidth(),
      height,
      legend: { show: false },
      padding: [6, 14, 0, 0],
      cursor: {
        sync: { key: 'run' },
        y: false,
        points: { show: false },
        move: snap,
        drag: { x: true, y: false, setScale: false },
        // Double-click shows the whole run on every plot, not only on this one.
        bind: Object.assign({ dblclick: () => null }, lane ? {
          // Markers sit on top of the plot: the cursor follows the mouse over them too.
          mousemove: (u, targ, handle) => (e) => handle(e),
          mousedown: (u, targ, handle) => (e) => e.button === 0 && handle(e),
        } : {}),
      },
      scales: {
        x: { time: false, auto: false, range: (u, min, max) => [min, max] },
        y: { auto: false, range: () => yRange },
      },
      axes: [
        { size: 26, font: FONT, space: 70, incrs: TIME_STEPS, values: timeLabels, grid: { stroke: '#eceff3' }, ticks: { size: 4 } },
        Object.assign({ size: AXIS_WIDTH, font: FONT, grid: { stroke: '#eceff3' }, ticks: { size: 4 } }, yAxis),
      ],
      series: [{}, ...series],
      hooks: {
        setSelect: [zoomToSelection],
        setCursor: [cursorMoved],
        draw: draw ? [draw] : [],
      },
    };
    const u = new uPlot(opts, data, card.querySelector('.chart'));
    u.setScale('x', { min: view.min, max: view.max });  // not the span of this plot's own data
    u.over.addEventListener('dblclick', () => setView(model.start, model.end));
    u.over.addEventListener('wheel', (e) => {
      if (!e.ctrlKey && !e.metaKey) return;  // a plain wheel scrolls the page
      e.preventDefault();
      const at = u.posToVal(e.clientX - u.over.getBoundingClientRect().left, 'x');
      zoomAround(at, e.deltaY < 0 ? 0.8 : 1.25);
    }, { passive: false });
    plots.push(u);
    return u;
  }

  // Canvas pixels of a plot's linear scales, without a call per point.
  function pixels(u) {
    const { left, top, width, height } = u.bbox;
    const x = u.scales.x;
    const y = u.scales.y;
    const kx = width / (x.max - x.min);
    const ky = height / (y.max - y.min);
    return { px: (v) => Math.round(left + (v - x.min) * kx), py: (v) => Math.round(top + (y.max - v) * ky) };
  }

  // Stepped lines, a value held until the next: from one change to the
  // next across, then up or down. Changes that fall on one pixel column
  // become one stroke from their lowest to their highest value, so an hour
  // of changes costs a few points per column, and shows the same.
  function heldPath(u, si, i0, i1) {
    const xs = u.data[0];
    const ys = u.data[si];
    const { px, py } = pixels(u);
    const stroke = new Path2D();
    let column = null;
    let first = 0;
    let low = 0;
    let high = 0;
    let last = 0;
    let before = null;  // the value held when the column began
    const flush = () => {
      if (before === null) stroke.moveTo(column, first);
      else {
        stroke.lineTo(column, before);
        stroke.lineTo(column, first);
      }
      if (low < high) {
        stroke.lineTo(column, low);
        stroke.lineTo(column, high);
      }
      stroke.lineTo(column, last);
      before = last;
    };
    for (let i = i0; i <= i1; ++i) {
      if (ys[i] === null || ys[i] === undefined) continue;
      const x = px(xs[i]);
      const y = py(ys[i]);
      if (x !== column) {
        if (column !== null) flush();
        column = x;
        first = low = high = y;
      } else {
        low = Math.min(low, y);
        high = Math.max(high, y);
      }
      last = y;
    }
    if (column !== null) flush();
    return { stroke, fill: null, clip: null, band: null, gaps: null, flags: 1 };
  }

  // Of the writes that fall on one pixel only one is drawn: an hour's
  // thousands of writes cost what a pixel row of them shows.
  function distinctPoints(u, si) {
    const [i0, i1] = u.series[0].idxs;
    const xs = u.data[0];
    const ys = u.data[si];
    const { px, py } = pixels(u);
    const out = [];
    const seen = new Set();
    let column = NaN;
    for (let i = i0; i <= i1; ++i) {
      if (ys[i] === null) continue;
      const x = px(xs[i]);
      if (x !== column) {
        seen.clear();
        column = x;
      }
      const y = py(ys[i]);
      if (!seen.has(y)) {
        seen.add(y);
        out.push(i);
      }
    }
    return out;
  }

  function uplotSeries(s) {
    if (s.kind === 'writes')
      return { label: s.label, stroke: s.style.stroke, paths: () => null,
               points: { show: true, filter: distinctPoints, size: 7, width: 1.5, stroke: s.style.stroke, fill: '#fff' } };
    return { label: s.label, stroke: s.style.stroke, width: s.style.width, dash: s.style.dash,
             spanGaps: true, paths: heldPath, points: { show: false } };
  }

  function card(id, title, about, keys) {
    const c = el('section', 'plot');
    c.dataset.plot = id;
    const h = el('h2');
    h.append(el('span', 'title', title), el('span', 'about', about));
    const key = el('span', 'key');
    for (const k of keys) {
      const item = el('span', `key-item ${k.kind}`);
      const swatch = el('i');
      swatch.style.setProperty('--c', k.colour);
      if (k.dash) item.classList.add('dashed');
      item.append(swatch, document.createTextNode(k.label));
      key.append(item);
    }
    h.append(key);
    c.append(h, el('div', 'chart'));
    $('plots').append(c);
    return c;
  }

  function groupPlot(g) {
    const c = card(g.id, g.title, g.about, g.series.map((s) => ({ kind: s.kind, label: s.label, colour: s.style.stroke, dash: !!s.style.dash })));
    makePlot(c, { height: 130, series: g.series.map(uplotSeries), data: [g.x, ...g.series.map((s) => s.column)], yRange: g.yRange });
  }

  // Bands: which camera was active, and which aircraft the scenario named.
  function bandsPlot(m) {
    const rows = [{ label: 'camera', spans: spans(m.firstCamera, m.cameraSwitches.map((s) => [s.t, s.to])) }];
    if (m.aircraftRows.length) rows.push({ label: 'aircraft', spans: spans(null, m.aircraftRows.map((r) => [r.t, r.name])) });
    const colours = new Map();
    const colour = (name) => {
      if (!colours.has(name)) colours.set(name, BAND_COLOURS[colours.size % BAND_COLOURS.length]);
      return colours.get(name);
    };
    const c = card('bands', 'camera', 'the active camera from frame to frame' + (rows.length > 1 ? ', and the aircraft' : ''), []);
    makePlot(c, {
      height: 26 + 28 * rows.length + 8,
      series: [{ paths: () => null, points: { show: false } }],
      data: [[m.start, m.end], [null, null]],
      yRange: [0, rows.length],
      yAxis: { splits: () => rows.map((_, i) => rows.length - i - 0.5), values: () => rows.map((r) => r.label), grid: { show: false }, ticks: { show: false }, gap: 12 },
      draw: (u) => {
        const { ctx, bbox } = u;
        const rowHeight = bbox.height / rows.length;
        ctx.save();
        ctx.beginPath();
        ctx.rect(bbox.left, bbox.top, bbox.width, bbox.height);
        ctx.clip();
        ctx.font = `${Math.round(11 * devicePixelRatio)}px system-ui, sans-serif`;
        ctx.textBaseline = 'middle';
        ctx.textAlign = 'left';  // uPlot leaves it as its last axis had it
        rows.forEach((row, i) => {
          const y = bbox.top + i * rowHeight;
          for (const span of row.spans) {
            const x0 = Math.max(bbox.left, u.valToPos(span.from, 'x', true));
            const x1 = Math.min(bbox.left + bbox.width, u.valToPos(span.to, 'x', true));
            if (x1 <= x0) continue;
            ctx.fillStyle = colour(span.name);
            ctx.fillRect(x0, y + 2, Math.max(1, x1 - x0 - 1), rowHeight - 4);
            const w = ctx.measureText(span.name).width;
            if (x1 - x0 > w + 8) {
              ctx.fillStyle = '#212529';
              ctx.fillText(span.name, x0 + 4, y + rowHeight / 2);
            }
          }
        });
        ctx.restore();
      },
    });
    function spans(first, changes) {
      const out = [];
      let name = first;
      let from = m.start;
      for (const [t, next] of changes) {
        if (name !== null && t > from) out.push({ from, to: t, name });
        name = next;
        from = t;
      }
      if (name !== null) out.push({ from, to: m.end + 1 / m.rate, name });
      return out;
    }
  }

  // Events: one lane per kind, one marker per event, or one for several
  // that would otherwise sit on top of each other.
  const MARK_GAP = 4;  // px
  function eventsPlot(m) {
    const lanes = m.lanes;
    const c = card('events', 'events', 'texts shown, sounds, camera requests and switches, keys, traps', []);
    const markers = el('div', 'markers');
    const u = makePlot(c, {
      height: 26 + 24 * lanes.length + 6,
      lane: true,
      series: [{ paths: () => null, points: { show: false } }],
      data: [[m.start, m.end], [null, null]],
      yRange: [0, lanes.length],
      yAxis: { splits: () => lanes.map((_, i) => lanes.length - i - 0.5), values: () => lanes.map((l) => `${l.label} ${l.marks.length}`), grid: { show: false }, ticks: { show: false }, gap: 12 },
      draw: (u) => placeMarkers(u, markers, lanes),
    });
    u.over.append(markers);
    placeMarkers(u, markers, lanes);
    markers.addEventListener('mouseover', (e) => {
      const mk = e.target.closest('.marker');
      if (mk) showTooltip(mk, e);
    });
    markers.addEventListener('mouseout', (e) => {
      if (e.target.closest('.marker')) $('tooltip').hidden = true;
    });
  }

  function placeMarkers(u, box, lanes) {
    box.textContent = '';
    const width = u.over.clientWidth;
    const rowHeight = u.over.clientHeight / lanes.length;
    const min = u.scales.x.min;
    const max = u.scales.x.max;
    const frag = document.createDocumentFragment();
    lanes.forEach((l, row) => {
      const times = l.times || (l.times = l.marks.map((mk) => mk.t));
      let i = bound(times, min, false);
      while (i < times.length && times[i] <= max) {
        const x = u.valToPos(times[i], 'x');
        let j = i + 1;
        while (j < times.length && times[j] <= max && u.valToPos(times[j], 'x') - x < MARK_GAP) ++j;
        if (x >= -MARK_GAP && x <= width + MARK_GAP) {
          const mk = el('div', `marker kind-${l.id}`);
          mk.dataset.kind = l.id;
          mk.dataset.count = String(j - i);
          mk.dataset.first = String(i);
          mk.style.left = `${x}px`;
          mk.style.top = `${(row + 0.5) * rowHeight}px`;
          if (j - i > 1) {
            mk.classList.add('several');
            mk.append(el('span', 'count', j - i));
          }
          frag.append(mk);
        }
        i = j;
      }
    });
    box.append(frag);
  }

  function showTooltip(mk, e) {
    const lane = model.lanes.find((l) => l.id === mk.dataset.kind);
    const first = Number(mk.dataset.first);
    const count = Number(mk.dataset.count);
    const tip = $('tooltip');
    tip.textContent = '';
    const shown = Math.min(count, 12);
    for (let k = first; k < first + shown; ++k) {
      const mark = lane.marks[k];
      const ev = model.events[mark.event];
      const line = el('div');
      line.append(el('span', 'time', seconds(ev.t)), el('span', 'source', ev.source), el('span', 'what', markText(lane.id, ev)));
      tip.append(line);
    }
    if (count > shown) tip.append(el('div', 'more', `and ${count - shown} more`));
    tip.hidden = false;
    const box = tip.getBoundingClientRect();
    tip.style.left = `${Math.min(e.clientX + 12, innerWidth - box.width - 8)}px`;
    tip.style.top = `${Math.max(8, e.clientY - box.height - 12)}px`;
  }

  const markText = (lane, ev) => (lane === 'key' ? `key ${keyText(ev.set.key)}` : lane === 'text' ? ev.text : describe(ev));

  // ------------------------------------------------------------ zoom

  function setView(min, max) {
    const least = 2 / model.rate;
    min = Math.max(model.start, min);
    max = Math.min(model.end, max);
    if (max - min < least) {
      const mid = (min + max) / 2;
      min = Math.max(model.start, mid - least / 2);
      max = Math.min(model.end, min + least);
    }
    if (!(max > min)) [min, max] = [model.start - 0.5, model.end + 0.5];
    if (min === view.min && max === view.max) return;
    const started = performance.now();
    view = { min, max };
    for (const u of plots) {
      if (u.select.width) u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
      u.setScale('x', { min, max });
    }
    showSpan();
    afterPaint(() => performance.measure('zoom', { start: started, end: performance.now() }));
  }

  function zoomAround(at, factor) {
    const min = at - (at - view.min) * factor;
    setView(min, min + (view.max - view.min) * factor);
  }

  function zoomToSelection(u) {
    const { left, width } = u.select;
    if (width < 3) return;
    setView(u.posToVal(left, 'x'), u.posToVal(left + width, 'x'));
  }

  function showSpan() {
    $('view-span').textContent = `${seconds(view.min)} to ${seconds(view.max)} of ${seconds(model.start)} to ${seconds(model.end)}`;
  }

  const afterPaint = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));

  // ------------------------------------------------------------ cursor and readout

  let cursorFrame = null;
  let pendingFrame = null;
  function cursorMoved(u) {
    if (u.cursor.left === null || u.cursor.left < 0) return;
    const f = frameAt(u.posToVal(u.cursor.left, 'x'));
    if (f === cursorFrame || f === pendingFrame) return;
    if (pendingFrame === null) requestAnimationFrame(() => {
      showFrame(pendingFrame);
      pendingFrame = null;
    });
    pendingFrame = f;
  }

  let readoutRows;
  function buildReadout(m) {
    const box = $('readout');
    box.textContent = '';
    const top = el('div', 'ro-time');
    const rows = { time: top, groups: [] };
    box.append(top);
    const bands = el('section', 'ro-group');
    bands.dataset.readout = 'camera';
    rows.camera = roRow(bands, 'camera', 'camera');
    if (m.aircraftRows.length) rows.aircraft = roRow(bands, 'aircraft', 'aircraft');
    box.append(bands);
    for (const g of m.groups) {
      const sec = el('section', 'ro-group');
      sec.dataset.readout = g.id;
      sec.append(el('h3', null, g.title));
      rows.groups.push({ g, cells: g.series.map((s) => roRow(sec, s.key, s.label, s.style.stroke)) });
      box.append(sec);
    }
    const ev = el('section', 'ro-events');
    ev.append(el('h3', null, 'events in this frame'));
    rows.events = el('ol');
    ev.append(rows.events);
    box.append(ev);
    readoutRows = rows;
  }

  function roRow(parent, key, label, colour) {
    const row = el('div', 'ro-row');
    row.dataset.series = key;
    const k = el('span', 'ro-key', label);
    if (colour) k.style.setProperty('--c', colour);
    const v = el('span', 'ro-val');
    row.append(k, v);
    parent.append(row);
    return v;
  }

  function showFrame(f) {
    cursorFrame = f;
    const m = model;
    const r = readoutRows;
    r.time.textContent = `${seconds(frameTime(f))}, frame ${f} of ${m.frames - 1}`;
    const sw = lastAtOrBefore(m.cameraFrames, f);
    r.camera.textContent = sw >= 0 ? m.cameraSwitches[sw].to : m.firstCamera;
    if (r.aircraft) {
      const a = lastAtOrBefore(m.aircraftFrames, f);
      r.aircraft.textContent = a >= 0 ? m.aircraftRows[a].name : '(not set)';
    }
    for (const { g, cells } of r.groups)
      g.series.forEach((s, k) => {
        const cell = cells[k];
        let i = lastAtOrBefore(s.frames, f);
        if (s.kind === 'held') {
          cell.textContent = i >= 0 ? exact(s.values[i]) : '(not yet)';
          cell.parentElement.classList.toggle('changed', i >= 0 && s.frames[i] === f);
          return;
        }
        const here = [];
        for (; i >= 0 && s.frames[i] === f; --i) here.unshift(`${s.befores[i] === null ? '(unset)' : s.befores[i]} -> ${exact(s.values[i])}`);
        cell.textContent = here.join(', ');
        cell.parentElement.classList.toggle('changed', here.length > 0);
      });
    const list = r.events;
    list.textContent = '';
    let i = lastAtOrBefore(m.eventFrames, f - 1) + 1;
    let shown = 0;
    for (; i < m.events.length && m.eventFrames[i] === f; ++i) {
      if (shown++ === 40) {
        let rest = 0;
        while (i + rest < m.events.length && m.eventFrames[i + rest] === f) ++rest;
        list.append(el('li', 'more', `and ${rest} more`));
        break;
      }
      const ev = m.events[i];
      const li = el('li');
      li.dataset.event = ev.event;
      li.append(el('span', 'source', ev.source), el('span', 'what', describe(ev)));
      list.append(li);
    }
    if (!list.childElementCount) list.append(el('li', 'none', 'none'));
  }

  // ------------------------------------------------------------ start

  function start() {
    let objects;
    try {
      objects = JSON.parse($('run-data').textContent);
      performance.mark('data-parsed');
      model = buildModel(objects);
    } catch (err) {
      $('plots').append(el('p', 'broken', `This page's run could not be read: ${err.message}`));
      throw err;
    }
    performance.mark('model-built');
    view = { min: model.start, max: model.end };
    if (!(view.max > view.min)) view = { min: model.start - 0.5, max: model.end + 0.5 };
    showHeader(model);
    eventsPlot(model);
    bandsPlot(model);
    for (const g of model.groups) groupPlot(g);
    buildReadout(model);
    showFrame(0);
    showSpan();
    performance.mark('plots-made');

    $('zoom-in').addEventListener('click', () => zoomAround(cursorTime(), 0.5));
    $('zoom-out').addEventListener('click', () => zoomAround(cursorTime(), 2));
    $('zoom-all').addEventListener('click', () => setView(model.start, model.end));
    document.addEventListener('keydown', (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const span = view.max - view.min;
      if (e.key === '+' || e.key === '=') zoomAround(cursorTime(), 0.5);
      else if (e.key === '-') zoomAround(cursorTime(), 2);
      else if (e.key === '0' || e.key === 'Escape') setView(model.start, model.end);
      else if (e.key === 'ArrowLeft') setView(Math.max(model.start, view.min - span / 4), Math.max(model.start, view.min - span / 4) + span);
      else if (e.key === 'ArrowRight') setView(Math.min(model.end, view.max + span / 4) - span, Math.min(model.end, view.max + span / 4));
      else return;
      e.preventDefault();
    });
    let resizing = 0;
    addEventListener('resize', () => {
      cancelAnimationFrame(resizing);
      resizing = requestAnimationFrame(() => {
        const w = plotWidth();
        for (const u of plots) u.setSize({ width: w, height: u.height });
      });
    });
    afterPaint(() => {
      performance.mark('report-ready');
      document.body.dataset.ready = 'true';
    });
  }

  // The cursor's time while it is inside the span shown, else the middle.
  function cursorTime() {
    const t = cursorFrame === null ? NaN : frameTime(cursorFrame);
    return t >= view.min && t <= view.max ? t : (view.min + view.max) / 2;
  }

  start();
})();
