  // ------------------------------------------------------------ event lanes

  // The events chart: a lane per kind, and one per distinct text shown, each
  // with its own marker. Markers never overlap: events closer than a
  // marker's width share one, which counts them. Spans show where an effect
  // lasts: a text shown frame after frame, a sound playing, a written value
  // until the scenario sets it again, the camera and aircraft of the time.

  const MARK = 12;  // px, a marker's least width
  const GUTTER_MOST = 260;  // px, the widest the gutter grows for a lane's label
  const MARK_GAP = 2;

  class LanesPlot {
    constructor(timeline, box, hooks) {
      Object.assign(this, { timeline, box, hooks });  // hooks.showTip, hooks.hideTip: the markers' tooltip
      this.data = timeline.data;
      timeline.lanes = this;
      this.labels = el('div', 'lane-labels');
      this.markers = el('div', 'markers');
      this.markers.setAttribute('role', 'group');
      this.markers.setAttribute('aria-label', 'event markers');
      this.laneCount = -1;
      this.make();
      this.markers.addEventListener('mouseover', (e) => {
        const mk = e.target.closest('.marker');
        if (mk) this.tip(mk);
      });
      this.markers.addEventListener('mouseout', (e) => {
        if (e.target.closest('.marker')) this.hooks.hideTip();
      });
      this.markers.addEventListener('focusin', (e) => this.tip(e.target));
      this.markers.addEventListener('focusout', () => this.hooks.hideTip());
      this.markers.addEventListener('click', (e) => {
        const mk = e.target.closest('.marker');
        if (mk) this.open(mk);
      });
      this.markers.addEventListener('keydown', (e) => {
        if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
        const row = [...this.markers.querySelectorAll(`.marker[data-lane="${CSS.escape(e.target.dataset.lane)}"]`)];
        const next = row[row.indexOf(e.target) + (e.key === 'ArrowRight' ? 1 : -1)];
        if (next) next.focus();
        e.preventDefault();
        e.stopPropagation();
      });
    }

    rowHeight() {
      return Theme.px('lane-height') || 22;
    }

    make() {
      const lanes = this.data.lanes;
      this.laneCount = lanes.length;
      const rows = lanes.length;
      const height = 24 + this.rowHeight() * rows + 4;
      if (this.chart) {
        this.chart.u.destroy();
        this.timeline.charts.splice(this.timeline.charts.indexOf(this.chart), 1);
        this.box.textContent = '';
      }
      this.chart = this.timeline.chart(this.box, {
        height,
        timeAxis: true,
        overlay: true,
        series: [{ paths: () => null, points: { show: false } }],
        data: [[this.data.start, this.data.end], [null, null]],
        yAxis: { splits: () => [], values: () => [], grid: { show: false }, ticks: { show: false } },
        fitY: (u) => u.setScale('y', { min: 0, max: rows }),
        draw: (u) => this.draw(u),
      });
      const u = this.chart.u;
      u.over.append(this.markers);
      u.root.querySelector('.u-wrap').append(this.labels);
      this.showLabels();
      this.place(u);
    }

    showLabels() {
      this.labels.textContent = '';
      const h = this.rowHeight();
      this.data.lanes.forEach((l, row) => {
        const label = el('div', `lane-label kind-${l.kind}`);
        label.style.top = `${4 + row * h}px`;
        label.style.height = `${h}px`;
        const mark = el('i', `shape shape-${l.style}`);
        if (l.colour) mark.style.setProperty('--c', `var(--${l.colour})`);
        const name = el('span', 'name', l.label);
        label.title = l.source ? `${l.source}: ${l.label}` : l.label;
        label.append(mark, name);
        if (l.marks.length) label.append(el('span', 'count', l.marks.length));
        this.labels.append(label);
      });
      const unit = el('div', 'time-unit', this.timeline.clock.unit);
      unit.style.top = `${4 + this.data.lanes.length * h + 4}px`;
      this.labels.append(unit);
      this.fitGutter();
    }

    // A label that its two lines cannot hold widens the gutter (every
    // plot's, so that the time axes stay one), up to a limit; on narrow
    // screens labels are captions above the marks and the gutter stays.
    fitGutter() {
      const root = document.documentElement.style;
      const had = root.getPropertyValue('--gutter');
      root.removeProperty('--gutter');
      Theme.forget();
      const cut = () => [...this.labels.querySelectorAll('.name')].some((n) => n.scrollHeight > n.clientHeight + 1);
      if (!Theme.px('lane-caption')) {
        for (let g = Theme.px('gutter'); cut() && g < GUTTER_MOST;) {
          g += 20;
          root.setProperty('--gutter', `${g}px`);
        }
      }
      if (root.getPropertyValue('--gutter') !== had) {
        Theme.forget();
        if (!this.fitting) {
          this.fitting = true;  // the resize draws the labels again
          this.timeline.resize();
          this.fitting = false;
        }
      }
    }

    // Spans, in canvas pixels.
    draw(u) {
      const { ctx, bbox } = u;
      const h = bbox.height / this.data.lanes.length;
      ctx.save();
      ctx.beginPath();
      ctx.rect(bbox.left, bbox.top, bbox.width, bbox.height);
      ctx.clip();
      ctx.font = `${Math.round(11 * devicePixelRatio)}px system-ui, sans-serif`;
      ctx.textBaseline = 'middle';
      ctx.textAlign = 'left';  // uPlot leaves it as its last axis had it
      const names = new Map();
      const caption = Theme.px('lane-caption') * devicePixelRatio;  // a label above the marks, on narrow screens
      this.data.lanes.forEach((lane, row) => {
        const stripe = bbox.top + row * h;
        const y = stripe + caption;
        const h1 = h - caption;
        if (row % 2) {
          ctx.fillStyle = Theme.get('lane-stripe');
          ctx.fillRect(bbox.left, stripe, bbox.width, h);
        }
        const named = lane.kind === 'camera' || lane.kind === 'aircraft';
        for (const span of this.data.spansOf(lane)) {
          const x0 = Math.max(bbox.left, u.valToPos(span.from, 'x', true));
          const x1 = Math.min(bbox.left + bbox.width, u.valToPos(span.to, 'x', true));
          if (x1 <= x0) continue;
          if (named) {
            if (!names.has(span.name)) names.set(span.name, `band-${names.size % 6}`);
            ctx.fillStyle = Theme.get(names.get(span.name));
            ctx.fillRect(x0, y + 2, Math.max(1, x1 - x0 - 1), h1 - 4);
            const w = ctx.measureText(span.name).width;
            if (x1 - x0 > w + 8) {
              ctx.fillStyle = Theme.get('ink');
              ctx.fillText(span.name, x0 + 4, y + h1 / 2);
            }
          } else {
            ctx.fillStyle = Theme.get(lane.colour || 'span');
            ctx.globalAlpha = 0.28;
            ctx.fillRect(x0, y + h1 * 0.3, Math.max(2, x1 - x0), h1 * 0.4);
            ctx.globalAlpha = 1;
          }
        }
      });
      ctx.restore();
      this.place(u);
    }

    // The markers of the span shown: greedy, left to right, each as wide as
    // its count needs, the next one only where this one ends.
    place(u) {
      const box = this.markers;
      // Markers are made anew for each view: one with the focus hands it on.
      const a = document.activeElement;
      const had = box.contains(a) ? { lane: a.dataset.lane, k: Number(a.dataset.first) } : this.keep;
      this.keep = null;
      box.textContent = '';
      const width = u.over.clientWidth;
      const h = u.over.clientHeight / Math.max(1, this.data.lanes.length);
      const caption = Theme.px('lane-caption');
      const { min, max } = u.scales.x;
      const frag = document.createDocumentFragment();
      const kx = width / (max - min);
      const xOf = (t) => (t - min) * kx;
      this.data.lanes.forEach((lane, row) => {
        const times = lane.times;
        let i = bound(times, min, false);
        let first = true;
        while (i < times.length && times[i] <= max) {
          const x = xOf(times[i]);
          let j = i + 1;
          // Grow while the next event would sit under this marker.
          let w = MARK;
          while (j < times.length && times[j] <= max && xOf(times[j]) - MARK / 2 < x - MARK / 2 + w + MARK_GAP) {
            ++j;
            w = Math.max(MARK, 7 * String(j - i).length + 6);
          }
          const mk = el('button', `marker shape-${lane.style}`);
          mk.type = 'button';
          if (lane.colour) mk.style.setProperty('--c', `var(--${lane.colour})`);
          mk.dataset.lane = lane.id;
          mk.dataset.first = String(i);
          mk.dataset.count = String(j - i);
          mk.tabIndex = first ? 0 : -1;
          first = false;
          mk.style.left = `${x - MARK / 2}px`;
          mk.style.top = `${(row + 0.5) * h + caption / 2}px`;
          const ev = this.data.events.get(lane.marks[i].event);
          const what = lane.kind === 'note' ? (ev.comments || []).join(' ') : ev.what;
          // A marker that counts its events says the count it shows first,
          // then the rest to screen readers alone: its name holds its text.
          const about = `${seconds(ev.t)}, ${ev.source}: ${what}`;
          if (j - i > 1) {
            mk.classList.add('several');
            mk.style.width = `${w}px`;
            mk.append(el('span', 'count', j - i), el('span', 'sr-only', ` events, the first at ${about}`));
          } else mk.setAttribute('aria-label', about);
          frag.append(mk);
          i = j;
        }
      });
      box.append(frag);
      if (had) this.focusMark(had);
    }

    tip(mk) {
      const lane = this.data.laneById.get(mk.dataset.lane);
      const first = Number(mk.dataset.first);
      const count = Number(mk.dataset.count);
      const lines = [];
      for (let k = first; k < first + Math.min(count, 12); ++k) {
        const ev = this.data.events.get(lane.marks[k].event);
        if (lane.kind === 'note') for (const c of ev.comments || []) lines.push([ev.t, ev.source, c]);
        else lines.push([ev.t, ev.source, ev.what]);
      }
      this.hooks.showTip(mk, lines, count > 12 ? count - 12 : 0);
    }

    // A marker goes to its first event, showing the span of the events it
    // counts; the keyboard's focus stays on the marker of that event, which
    // is made anew for the new view.
    open(mk) {
      const lane = this.data.laneById.get(mk.dataset.lane);
      const first = Number(mk.dataset.first);
      const count = Number(mk.dataset.count);
      const a = lane.marks[first];
      const b = lane.marks[first + count - 1];
      if (document.activeElement === mk) this.keep = { lane: lane.id, k: first };
      this.timeline.jumpTo(a.frame, a.t, b.t);
      this.keep = null;
    }

    // The marker that holds mark k of a lane, focused.
    focusMark({ lane: laneId, k }) {
      const row = [...this.markers.querySelectorAll(`.marker[data-lane="${CSS.escape(laneId)}"]`)];
      const mk = row.find((m) => Number(m.dataset.first) <= k && k < Number(m.dataset.first) + Number(m.dataset.count));
      if (!mk) return;
      for (const m of row) m.tabIndex = m === mk ? 0 : -1;
      mk.focus();
    }

    refresh() {
      if (this.laneCount !== this.data.lanes.length) this.make();
      else {
        this.showLabels();
        this.chart.u.setData([[this.data.start, this.data.end], [null, null]], false);
      }
    }
  }
