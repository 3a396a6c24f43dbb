  // ------------------------------------------------------------ plots

  // The plots of a run on one time axis: a Timeline owns the span shown
  // (view), the cursor (where the mouse is, and where a click pinned it)
  // and every chart; the lanes chart carries the one time axis. Charts read
  // the RunData as it stands, so refresh() redraws them after data arrived.

  const $ = (id) => document.getElementById(id);
  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  // Colours live in the style sheet (light and dark); canvases ask for them
  // when they draw.
  const Theme = {
    cache: new Map(),
    get(name) {
      let c = this.cache.get(name);
      if (c === undefined) {
        c = getComputedStyle(document.documentElement).getPropertyValue(`--${name}`).trim() || '#888';
        this.cache.set(name, c);
      }
      return c;
    },
    px(name) {
      return parseFloat(this.get(name)) || 0;
    },
    forget() {
      this.cache.clear();
    },
  };
  const colour = (name) => () => Theme.get(name);

  const FONT = '11px system-ui, sans-serif';
  const TIME_STEPS = [0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200];
  const NUMBER_STEPS = [];
  for (let e = -9; e <= 9; ++e) for (const m of [1, 2, 2.5, 5]) NUMBER_STEPS.push(Number((m * 10 ** e).toPrecision(2)));
  const INTEGER_STEPS = NUMBER_STEPS.filter((v) => v >= 1 && Number.isInteger(v));

  // Canvas pixels of a chart's linear scales, without a call per point.
  function pixels(u) {
    const { left, top, width, height } = u.bbox;
    const x = u.scales.x;
    const y = u.scales.y;
    const kx = width / (x.max - x.min);
    const ky = height / (y.max - y.min);
    return { px: (v) => Math.round(left + (v - x.min) * kx), py: (v) => Math.round(top + (y.max - v) * ky) };
  }

  // Seconds a jump to an event shows, with the event in the middle.
  const JUMP_SPAN = 10;

  // A tick's text with the decimals its step needs.
  const tickText = (v, step) => String(Number(v.toFixed(decimalsOf(step))));

  class Timeline {
    constructor(data, hooks) {
      this.data = data;
      this.hooks = hooks;  // frame(f) when the frame to read changes, view() after a zoom
      this.charts = [];    // {u, after(u)}: every uPlot made
      this.groupPlots = [];
      this.hover = null;
      this.pinned = null;
      this.view = this.whole();
      this.clock = timeConvention(this.view.max);
      this.lastZoom = -Infinity;
    }

    whole() {
      const d = this.data;
      let min = d.start;
      let max = d.end;
      if (!(max > min)) [min, max] = [min - 0.5, max + 0.5];
      return { min, max };
    }

    // The frame the readout shows: the pinned one, else the one pointed at.
    frame() {
      return this.pinned !== null ? this.pinned : this.hover !== null ? this.hover : 0;
    }

    setView(min, max) {
      const d = this.data;
      const whole = this.whole();
      const least = 2 / d.rate;
      const span = Math.min(whole.max - whole.min, Math.max(least, max - min));
      min = Math.max(whole.min, Math.min(min, whole.max - span));
      max = min + span;
      if (min === this.view.min && max === this.view.max) return;
      const started = performance.now();
      this.view = { min, max };
      this.applyView();
      if (this.hooks.view) this.hooks.view();
      afterPaint(() => performance.measure('zoom', { start: started, end: performance.now() }));
    }

    applyView() {
      const { min, max } = this.view;
      this.clearSelections();
      for (const c of this.charts)
        c.u.batch(() => {
          c.u.setScale('x', { min, max });
          if (c.fitY) c.fitY();
        });
      this.placePins();
    }

    zoomAround(at, factor) {
      const { min, max } = this.view;
      const from = at - (at - min) * factor;
      this.setView(from, from + (max - min) * factor);
    }

    pan(fraction) {
      const span = this.view.max - this.view.min;
      this.setView(this.view.min + span * fraction, this.view.max + span * fraction);
    }

    // The cursor's time while it is inside the span shown, else the middle.
    focusTime() {
      const f = this.pinned !== null ? this.pinned : this.hover;
      const t = f === null ? NaN : this.data.frameTime(f);
      return t >= this.view.min && t <= this.view.max ? t : (this.view.min + this.view.max) / 2;
    }

    // Pins the cursor on frame f (null: unpins it), bringing it into view.
    pin(f) {
      this.pinned = f;
      if (f !== null) {
        const t = this.data.frameTime(f);
        const { min, max } = this.view;
        if (t < min || t > max) {
          const span = max - min;
          this.setView(t - span / 2, t + span / 2);
        }
      }
      this.placePins();
      this.hooks.frame(this.frame());
    }

    // Goes to an event: pins its frame and shows it with about five
    // seconds either side, or its whole span (from, to: times) with some
    // room; a view already narrower than that stays as narrow, moved only
    // to bring the event in. Every way to an event comes here.
    jumpTo(f, from, to) {
      const t = this.data.frameTime(f);
      const a = from === undefined ? t : Math.min(t, from);
      const b = to === undefined ? t : Math.max(t, to);
      const pad = Math.max(JUMP_SPAN / 2, (b - a) * 0.15);
      const { min, max } = this.view;
      const inView = a >= min && b <= max;
      if (max - min > b - a + 2 * pad || !inView) {
        const span = Math.min(max - min, b - a + 2 * pad);
        const room = (span - (b - a)) / 2;
        this.setView(a - room, b + room);
      }
      this.pin(f);
    }

    // Moves the pinned cursor by frames (pinning it where the cursor is).
    step(frames) {
      const last = this.data.frames - 1;
      this.pin(Math.max(0, Math.min(last, this.frame() + frames)));
    }

    pointed(u) {
      const left = u.cursor.left;
      if (left === null || left < 0) return;
      const f = this.data.frameAt(u.posToVal(left, 'x'));
      if (f === this.hover) return;
      this.hover = f;
      if (this.pinned !== null) return;
      if (!this.pendingHover) {
        this.pendingHover = true;
        requestAnimationFrame(() => {
          this.pendingHover = false;
          if (this.pinned === null) this.hooks.frame(this.frame());
        });
      }
    }

    placePins() {
      const t = this.pinned === null ? null : this.data.frameTime(this.pinned);
      for (const c of this.charts) {
        const pin = c.pin;
        if (t === null || t < this.view.min || t > this.view.max) {
          pin.hidden = true;
          continue;
        }
        pin.hidden = false;
        pin.style.left = `${c.u.valToPos(t, 'x')}px`;
      }
    }

    // The cursor sits on frames: the values it shows are those of one frame.
    snap() {
      return (u, left, top) => {
        if (left < 0) return [left, top];
        return [Math.round(u.valToPos(this.data.frameTime(this.data.frameAt(u.posToVal(left, 'x'))), 'x')), top];
      };
    }

    // Every chart is as wide as the timeline (asked once per layout, as
    // asking makes the browser lay out the page); on paper, a page's width.
    width() {
      if (this.cachedWidth === undefined) this.cachedWidth = Math.max(200, $('plots').clientWidth);
      return document.body.classList.contains('printing') ? Math.min(this.cachedWidth, 700) : this.cachedWidth;
    }

    // A uPlot on the shared time axis; `timeAxis` shows its labels.
    chart(box, { height, series, data, yAxis = {}, draw, overlay, timeAxis = false, fitY }) {
      const self = this;
      const opts = {
        width: this.width(),
        height,
        legend: { show: false },
        padding: [4, 12, 0, 0],
        cursor: {
          sync: { key: 'run' },
          y: false,
          points: { show: false },
          move: this.snap(),
          // uPlot swallows the click after what it takes for a drag, and the
          // cursor's snap to frames looks like one: a drag zooms, and a
          // click right after a zoom is ignored here instead.
          drag: { x: true, y: false, setScale: false, click: () => {} },
          // Double-click shows the whole run on every chart, not only on this one.
          bind: Object.assign({ dblclick: () => null }, overlay ? {
            // Markers sit on top of the chart: the cursor follows the mouse over them too.
            mousemove: (u, targ, handle) => (e) => handle(e),
            mousedown: (u, targ, handle) => (e) => e.button === 0 && !e.target.closest('.marker') && handle(e),
          } : {}),
        },
        scales: {
          x: { time: false, auto: false, range: (u, min, max) => [min, max] },
          y: { auto: false, range: (u, min, max) => [min, max] },
        },
        axes: [
          Object.assign({
            stroke: colour('muted'), font: FONT, space: 80, incrs: TIME_STEPS,
            grid: { stroke: colour('grid'), width: 1 }, ticks: { stroke: colour('grid'), size: 4 },
          }, timeAxis ? {
            size: 24,
            values: (u, splits, ai, space, incr) => splits.map((v) => this.clock.label(v, incr)),
          } : { size: 0, values: (u, splits) => splits.map(() => '') }),
          Object.assign({
            size: () => Theme.px('gutter'), font: FONT, stroke: colour('muted'), grid: { stroke: colour('grid'), width: 1 },
            ticks: { stroke: colour('grid'), size: 3 }, gap: 4,
          }, yAxis),
        ],
        series: [{}, ...series],
        hooks: {
          setSelect: [(u) => self.zoomToSelection(u)],
          setCursor: [(u) => self.pointed(u)],
          draw: draw ? [draw] : [],
        },
      };
      const u = new uPlot(opts, data, box);
      const pin = el('div', 'pin');
      pin.hidden = true;
      u.over.append(pin);
      const c = { u, pin, box, fitY: fitY ? () => fitY(u) : null };
      this.charts.push(c);
      u.batch(() => {
        u.setScale('x', this.view);  // not the span of this chart's own data
        if (c.fitY) c.fitY();
      });
      u.over.addEventListener('dblclick', () => this.setView(this.whole().min, this.whole().max));
      u.over.addEventListener('wheel', (e) => {
        if (!e.ctrlKey && !e.metaKey) return;  // a plain wheel scrolls the page
        e.preventDefault();
        const at = u.posToVal(e.clientX - u.over.getBoundingClientRect().left, 'x');
        this.zoomAround(at, e.deltaY < 0 ? 0.8 : 1.25);
      }, { passive: false });
      // A click pins the cursor to its frame, a click on the pinned frame
      // lets it go; a drag zooms instead.
      u.over.addEventListener('click', (e) => {
        if (e.button !== 0 || e.target.closest('.marker') || performance.now() - this.lastZoom < 300) return;
        const f = this.data.frameAt(u.posToVal(e.clientX - u.over.getBoundingClientRect().left, 'x'));
        this.pin(f === this.pinned ? null : f);
      });
      return c;
    }

    // A chart is made when its place comes near the window (or the page is
    // printed): an hour's plots below the fold cost nothing at first.
    whenSeen(plot) {
      if (!this.seen)
        this.seen = new IntersectionObserver((entries) => {
          for (const e of entries)
            if (e.isIntersecting) {
              this.seen.unobserve(e.target);
              const p = e.target.plot;
              if (!p.u && !p.collapsed) p.make();
            }
        }, { rootMargin: '400px 0px' });
      plot.chartBox.plot = plot;
      this.seen.observe(plot.chartBox);
    }

    // Every chart still waiting, made now.
    makeAll() {
      for (const p of this.groupPlots) if (!p.u && !p.collapsed) p.make();
    }

    // A drag's selection reaches every chart (they share the cursor), each
    // telling it in pixels of a scale that the first one has just changed:
    // only the first one zooms.
    zoomToSelection(u) {
      const { left, width } = u.select;
      if (width < 3 || performance.now() - this.lastZoom < 100) return;
      this.lastZoom = performance.now();
      this.setView(u.posToVal(left, 'x'), u.posToVal(left + width, 'x'));
      // The other charts take the selection from this one after this hook:
      // once they have, no chart keeps a box of a zoom already made.
      setTimeout(() => this.clearSelections(), 0);
    }

    clearSelections() {
      for (const c of this.charts) if (c.u.select.width) c.u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
    }

    resize() {
      Theme.forget();
      this.cachedWidth = undefined;
      for (const c of this.charts) {
        c.u.setSize({ width: this.width(), height: c.u.height });
      }
      this.placePins();
    }

    redraw() {
      Theme.forget();
      for (const c of this.charts) c.u.redraw(false, true);
    }

    // After new data: every chart takes its columns anew.
    refresh() {
      for (const p of this.groupPlots) p.refresh();
      if (this.lanes) this.lanes.refresh();
      this.applyView();
    }
  }

  // ------------------------------------------------------------ one group's plot

  // Stepped lines, a value held until the next: from one change to the
  // next across, then up or down, from the value held at the left edge to
  // the right edge. Changes that fall on one pixel column become one stroke
  // from their lowest to their highest value, so an hour of changes costs a
  // few points per column, and shows the same.
  function heldPath(series, data) {
    return (u, si) => {
      const s = series[si - 1];
      const xs = u.data[0];
      const { px, py } = pixels(u);
      const stroke = new Path2D();
      const xmin = u.scales.x.min;
      const xmax = u.scales.x.max;
      const slots = s.slots;
      let k = Math.max(0, bound(slots, bound(xs, xmin, false), false) - 1);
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
      for (; k < slots.length; ++k) {
        const t = xs[slots[k]];
        if (t > xmax) break;
        const x = Math.max(px(t), px(xmin) - 1);
        const y = py(s.values[k]);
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
      if (column !== null) {
        flush();
        stroke.lineTo(Math.max(column, px(Math.min(xmax, data.end))), last);
      }
      return { stroke, fill: null, clip: null, band: null, gaps: null, flags: 1 };
    };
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

  // The lowest and highest value the shown series take in [min, max]: a
  // held value from before the span counts, a write only inside it.
  function rangeIn(group, min, max, whole) {
    const r = { lo: Infinity, hi: -Infinity, integers: true, distinct: new Set() };
    const take = (v) => {
      if (typeof v !== 'number') return;
      if (v < r.lo) r.lo = v;
      if (v > r.hi) r.hi = v;
      if (r.integers && !Number.isInteger(v)) r.integers = false;
      if (r.distinct.size <= 6) r.distinct.add(v);
    };
    const xs = group.x;
    const i0 = bound(xs, min, false);
    const i1 = bound(xs, max, true) - 1;
    for (const s of group.series) {
      if (!s.shown || !s.values.length) continue;
      if (whole) {  // from what the series keep
        take(s.lo);
        take(s.hi);
        r.integers = r.integers && s.integers;
        for (const v of s.few) take(v);
        if (s.few.size >= 5) r.distinct.add(NaN);  // more than a few
        continue;
      }
      let k0 = bound(s.slots, i0, false);
      const k1 = bound(s.slots, i1, true) - 1;
      if (s.kind === 'held' && k0 > 0) --k0;
      for (let k = k0; k <= k1; ++k) take(s.values[k]);
    }
    return r;
  }

  const PLOT_HEIGHT = 104;
  const OVERLAY_COLOUR = 'c-magenta';
  const TICK_ROOM = 14;  // px between two y labels' middles, at the least

  class GroupPlot {
    constructor(timeline, group, box) {
      Object.assign(this, { timeline, group, box });
      this.collapsed = !group.changes();
      this.card = el('section', 'plot');
      this.card.dataset.plot = group.id;
      const h = el('h2');
      this.toggle = el('button', 'collapse');
      this.toggle.type = 'button';
      this.toggle.addEventListener('click', () => this.setCollapsed(!this.collapsed));
      this.toggle.append(el('span', 'title', group.title), el('span', 'about', group.about));
      this.flat = el('span', 'flat');
      this.key = el('span', 'key');
      this.overlayKey = el('span', 'overlay-key');
      this.overlayKey.hidden = true;
      h.append(this.toggle, this.flat, this.overlayKey, this.key);
      this.overlay = null;
      this.chartBox = el('div', 'chart');
      this.chartBox.style.minHeight = `${PLOT_HEIGHT}px`;  // its place, before its chart is made
      this.chartBox.setAttribute('role', 'img');
      this.card.append(h, this.chartBox);
      box.append(this.card);
      this.makeKey();
      this.describe();
      this.setCollapsed(this.collapsed);
    }

    // Each series' swatch, a box that shows or hides it.
    makeKey() {
      this.key.textContent = '';
      this.keyFor = new Map();
      for (const s of this.group.series) {
        if (!s.values.length) continue;
        const item = el('label', `key-item ${s.kind}${s.dash ? ' dashed' : ''}`);
        const box = el('input');
        box.type = 'checkbox';
        box.checked = s.shown;
        box.dataset.series = s.key;
        box.addEventListener('change', () => this.show(s, box.checked));
        const swatch = el('i');
        swatch.style.setProperty('--c', `var(--${s.colour})`);
        item.append(box, swatch, document.createTextNode(s.label));
        this.key.append(item);
        this.keyFor.set(s.key, box);
      }
      this.keyCount = this.group.series.length;
      this.keyLabels = this.labels();
    }

    labels() {
      return this.group.series.map((s) => (s.values.length ? s.label : '')).join('\u0000');
    }

    show(s, on) {
      s.shown = on;
      if (this.u) {
        this.u.setSeries(this.group.series.indexOf(s) + 1, { show: on });
        this.chart.fitY();
      }
    }

    // The text alternative of the chart, and the line a flat plot shows.
    describe() {
      const g = this.group;
      // Six significant digits say a range well enough, at no cost.
      const short = (v) => (Digits.exact ? String(v) : String(Number(v.toPrecision(6))));
      const parts = g.series.filter((s) => s.values.length).map((s) => {
        if (s.kind === 'writes') return `${s.label}: ${s.values.length}`;
        return s.lo === s.hi ? `${s.label} ${s.text(s.lo)}` : `${s.label} ${short(s.lo)} to ${short(s.hi)}, ${s.values.length} values`;
      });
      // A flat plot whose series all hold one value says it once.
      let one = null;
      if (!g.changes()) {
        const values = new Set(g.series.filter((s) => s.values.length).map((s) => s.text(s.lo)));
        if (values.size === 1) [one] = values;
      }
      this.chartBox.setAttribute('aria-label', `${g.title}: ${parts.join('; ')}`);
      this.flat.textContent = this.collapsed ? one !== null ? one : parts.join(', ') : '';
    }

    setCollapsed(on) {
      this.collapsed = on;
      this.card.classList.toggle('collapsed', on);
      this.toggle.setAttribute('aria-expanded', String(!on));
      this.chartBox.hidden = on;
      this.key.hidden = on;
      if (!on && !this.u) this.timeline.whenSeen(this);
      this.describe();
    }

    make() {
      const g = this.group;
      const t = this.timeline;
      const series = g.series.map((s) => {
        if (s.kind === 'writes')
          return { label: s.label, stroke: colour(s.colour), paths: () => null, show: s.shown,
                   points: { show: true, filter: distinctPoints, size: 7, width: 1.5, stroke: colour(s.colour), fill: colour('paper') } };
        return { label: s.label, stroke: colour(s.colour), width: s.dash ? 1.5 : 2, dash: s.dash ? [5, 4] : undefined,
                 show: s.shown, spanGaps: true, paths: heldPath(g.series, t.data), points: { show: false } };
      });
      let integerTicks = null;
      this.chart = t.chart(this.chartBox, {
        height: PLOT_HEIGHT,
        series,
        draw: (u) => {
          this.drawRules(u);
          this.drawOverlay(u);
        },
        data: this.columns(),
        yAxis: {
          splits: (u, ai, min, max, incr) => {
            if (integerTicks && integerTicks.size <= 4) {
              // The values themselves, but none so near the last that their labels would overlap.
              const perUnit = u.bbox.height / devicePixelRatio / (max - min);
              const out = [];
              for (const v of [...integerTicks].filter((x) => x >= min && x <= max).sort((a, b) => a - b))
                if (!out.length || (v - out[out.length - 1]) * perUnit >= TICK_ROOM) out.push(v);
              return out;
            }
            const out = [];
            for (let v = Math.ceil(min / incr) * incr; v <= max + incr * 1e-9; v += incr) out.push(v);
            return out;
          },
          incrs: () => (integerTicks ? INTEGER_STEPS : NUMBER_STEPS),
          values: (u, splits, ai, space, incr) => splits.map((v) => tickText(v, integerTicks ? 1 : incr)),
        },
        fitY: (u) => {
          const { min, max } = t.view;  // u.scales.x lags inside a batch
          const w = t.whole();
          const r = rangeIn(g, min, max, min <= w.min && max >= w.max);
          let { lo, hi } = r;
          integerTicks = r.integers && lo <= hi ? r.distinct : null;
          // A rule line the scenario declared is always in sight.
          for (const rule of g.rules) {
            lo = Math.min(lo, rule.value);
            hi = Math.max(hi, rule.value);
          }
          if (lo > hi) [lo, hi] = [0, 1];
          const pad = hi > lo ? (hi - lo) * 0.1 : Math.abs(lo) * 0.1 || 1;
          u.setScale('y', { min: lo - pad, max: hi + pad });
        },
      });
      this.u = this.chart.u;
    }

    columns() {
      return this.group.columns();
    }

    // Another plot's value drawn on this one, on its own scale: its range in
    // view from the bottom to the top, told at the right edge.
    setOverlay(group) {
      this.overlay = group;
      this.overlayKey.textContent = group ? `+ ${group.title}, its own scale at the right` : '';
      this.overlayKey.hidden = !group;
      if (this.u) this.u.redraw(false);
    }

    drawOverlay(u) {
      this.drawnOverlay = null;
      const g = this.overlay;
      const s = g && (g.byKey.get('value') || g.series.find((x) => x.values.length));
      if (!s || !s.values.length) return;
      const { ctx, bbox } = u;
      const { min, max } = this.timeline.view;
      const xs = g.x;
      let k0 = Math.max(0, bound(s.slots, bound(xs, min, false), false) - 1);
      const k1 = bound(s.slots, bound(xs, max, true), false);
      let lo = Infinity;
      let hi = -Infinity;
      for (let k = k0; k < k1 && k < s.values.length; ++k) {
        lo = Math.min(lo, s.values[k]);
        hi = Math.max(hi, s.values[k]);
      }
      if (!(lo <= hi)) return;
      const pad = hi > lo ? (hi - lo) * 0.1 : Math.abs(lo) * 0.1 || 1;
      const top = hi + pad;
      const bottom = lo - pad;
      const y = (v) => bbox.top + ((top - v) / (top - bottom)) * bbox.height;
      const x = (t) => Math.max(bbox.left, Math.min(bbox.left + bbox.width, u.valToPos(t, 'x', true)));
      ctx.save();
      ctx.beginPath();
      ctx.rect(bbox.left, bbox.top, bbox.width, bbox.height);
      ctx.clip();
      ctx.strokeStyle = Theme.get(OVERLAY_COLOUR);
      ctx.lineWidth = 1.5 * devicePixelRatio;
      ctx.setLineDash([2 * devicePixelRatio, 2 * devicePixelRatio]);
      ctx.beginPath();
      let last = null;
      for (let k = k0; k < k1 && k < s.values.length; ++k) {
        const px = x(xs[s.slots[k]]);
        const py = y(s.values[k]);
        if (last === null) ctx.moveTo(px, py);
        else ctx.lineTo(px, last);
        ctx.lineTo(px, py);
        last = py;
      }
      if (last !== null) ctx.lineTo(x(Math.min(max, this.timeline.data.end)), last);
      ctx.stroke();
      ctx.restore();
      ctx.save();
      ctx.fillStyle = Theme.get(OVERLAY_COLOUR);
      ctx.font = `${Math.round(11 * devicePixelRatio)}px system-ui, sans-serif`;
      ctx.textAlign = 'right';
      ctx.textBaseline = 'top';
      ctx.fillText(`${g.title} ${s.text(hi)}`, bbox.left + bbox.width - 4, bbox.top + 2);
      ctx.textBaseline = 'bottom';
      ctx.fillText(`${s.text(lo)}`, bbox.left + bbox.width - 4, bbox.top + bbox.height - 2);
      ctx.restore();
      this.drawnOverlay = { title: g.title, lo, hi, steps: k1 - k0 };
    }

    // The scenario's rule lines (# line: CODE VALUE "label"): dashed across
    // the plot, the label at its right end.
    drawRules(u) {
      this.drawnRules = [];
      if (!this.group.rules.length) return;
      const { ctx, bbox } = u;
      ctx.save();
      ctx.strokeStyle = Theme.get('fault');
      ctx.fillStyle = Theme.get('fault');
      ctx.lineWidth = devicePixelRatio;
      ctx.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
      ctx.font = `${Math.round(11 * devicePixelRatio)}px system-ui, sans-serif`;
      ctx.textAlign = 'right';
      ctx.textBaseline = 'bottom';
      for (const rule of this.group.rules) {
        const y = Math.round(u.valToPos(rule.value, 'y', true)) + 0.5;
        if (y < bbox.top || y > bbox.top + bbox.height) continue;
        ctx.beginPath();
        ctx.moveTo(bbox.left, y);
        ctx.lineTo(bbox.left + bbox.width, y);
        ctx.stroke();
        const text = `${rule.label ? `${rule.label} ` : ''}${Digits.text(rule.value, Digits.MAX)}`;
        ctx.fillText(text, bbox.left + bbox.width - 4, y - 2);
        this.drawnRules.push({ value: rule.value, label: rule.label, y: u.valToPos(rule.value, 'y') });
      }
      ctx.restore();
    }

    refresh() {
      // A series' name may change too: the host's value once the engine model sets it.
      if (this.keyCount === this.group.series.length && this.keyLabels !== this.labels()) this.makeKey();
      if (this.keyCount !== this.group.series.length) {
        this.makeKey();
        if (this.u) {  // a new series: the chart is made anew
          this.u.destroy();
          this.timeline.charts.splice(this.timeline.charts.indexOf(this.chart), 1);
          this.u = null;
          this.chartBox.textContent = '';
          if (!this.collapsed) this.make();
        }
      }
      if (this.collapsed && this.group.changes() && !this.opened) {
        this.opened = true;  // it came to life: show it
        this.setCollapsed(false);
      }
      if (this.u) this.u.setData(this.columns(), false);
      this.describe();
    }
  }

  const afterPaint = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));
