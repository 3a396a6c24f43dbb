  // ------------------------------------------------------------ the run's page

  // The header (the data's facts, faults first), the toolbar, the timeline
  // with its lanes and plots, the readout and the events table; the link
  // to a time (#t=SECONDS, #t=FROM,TO for a span), the keyboard, the CSV of
  // what is in view and the printed page.

  // Faults first, where nobody misses them: every fact the data marks as a
  // fault (a fault list of the summary, a run cut short) and a missing summary.
  function showAlerts(d) {
    const box = $('alerts');
    box.textContent = '';
    const faults = [...(d.run.facts || []), ...(d.summary ? d.summary.facts || [] : [])].filter((f) => f.fault);
    for (const f of faults) {
      const p = el('p', 'alert');
      p.append(el('strong', null, f.term), ' ', f.lines.map((l) => (l.source ? `${l.source}: ${l.text}` : l.text)).join('; '));
      box.append(p);
    }
    if (!d.summary) box.append(el('p', 'alert', 'The run ended before its summary: what is here is the run up to there.'));
    box.hidden = !box.childElementCount;
  }

  // After each counted thing of the summary, links to its first and last time.
  function occurrenceLinks(d) {
    const s = d.summary;
    if (!s) return;
    const facts = $('facts');
    const add = (source, matches, events) => {
      if (!events.length) return;
      const dd = [...facts.querySelectorAll('dd')].find((x) => x.dataset.source === source && matches(x.textContent));
      if (!dd) return;
      const span = el('span', 'occurrences');
      const link = (label, e) => {
        const a = el('a', 'time-link', `${label} ${seconds(e.t)}`);
        a.href = timeHash(e.t);
        return a;
      };
      span.append(link('first', events[0]));
      if (events.length > 1) span.append(', ', link('last', events[events.length - 1]));
      dd.append('  ', span);
    };
    for (const w of s.warnings || []) {
      const lane = d.laneById.get(`text:${w.source}:${w.text}`);
      add(w.source, (text) => text.includes(`"${w.text}"`), lane ? lane.marks : []);
    }
    for (const t of s.traps || [])  // "traps", "trap": the stored names of the unmodelled calls
      add(t.source, (text) => new RegExp(`\\b${t.slot}\\b`).test(text),
        d.eventsOf('trap').filter((e) => e.source === t.source && e.slot === t.slot));
    // The throttle's line: the first cut, with its values, beside the lowest.
    const cut = d.firstCut();
    const dd = [...facts.querySelectorAll('dd')].find((x) => x.dataset.term === 'throttle');
    if (cut && dd) {
      const a = el('a', 'time-link first-cut', `first cut ${Digits.text(cut.before, 6)} -> ${Digits.text(cut.after, 6)} by ${cut.source} at ${seconds(cut.t)}`);
      a.href = timeHash(cut.t);
      dd.append(el('br'), a);
    }
  }

  function showHeader(d) {
    document.title = `simhost run ${d.run.scenario}`;
    $('scenario-name').textContent = d.run.scenario;
    const facts = $('facts');
    facts.textContent = '';
    showFacts(facts, d.run.facts);
    if (d.summary) showFacts(facts, d.summary.facts);
    occurrenceLinks(d);
    showAlerts(d);
  }

  // ------------------------------------------------------------ links to a time

  // #t=1.5 pins the cursor there; #t=10,20 shows that span; both may be
  // given as #t=1.5&view=10,20. The hash follows the pinned cursor.
  function readHash() {
    const out = {};
    for (const part of location.hash.replace(/^#/, '').split('&')) {
      const [k, v] = part.split('=');
      if (!v) continue;
      if (k === 'plots') {
        out.plots = decodeURIComponent(v);
        continue;
      }
      const nums = v.split(',').map(Number);
      if (!nums.every(Number.isFinite)) continue;
      if (k === 't' && nums.length === 1) out.t = nums[0];
      else if ((k === 't' || k === 'view') && nums.length === 2 && nums[1] > nums[0]) out.view = nums;
    }
    return out;
  }

  function writeHash(timeline) {
    const parts = [];
    if (timeline.pinned !== null) parts.push(timeHash(timeline.data.frameTime(timeline.pinned)).slice(1));
    const w = timeline.whole();
    const { min, max } = timeline.view;
    if (min > w.min || max < w.max) parts.push(`view=${Number(min.toFixed(3))},${Number(max.toFixed(3))}`);
    if (timeline.arrangement) parts.push(`plots=${encodeURIComponent(timeline.arrangement)}`);
    const hash = parts.length ? `#${parts.join('&')}` : '';
    if (hash !== location.hash && (hash || location.hash))
      history.replaceState(null, '', hash || location.pathname + location.search);
  }

  // ------------------------------------------------------------ CSV

  // What is in view: a line per frame where anything changed or happened,
  // each shown series' value then, the writes of the frame and its events.
  function csvOfView(d, timeline) {
    const q = (v) => {
      const s = v === null || v === undefined ? '' : String(v);
      return /[",\n\r]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
    };
    const f0 = d.frameAt(timeline.view.min);
    const f1 = d.frameAt(timeline.view.max);
    const columns = [];
    for (const g of d.groups())
      for (const s of g.series)
        if (s.shown && s.values.length) columns.push({ s, name: g.title === s.label ? g.title : `${g.title} ${s.label}`, k: Math.max(0, s.at(f0 - 1)) });
    const frames = new Set();
    for (const { s } of columns) for (let k = bound(s.frames, f0, false); k < s.frames.length && s.frames[k] <= f1; ++k) frames.add(s.frames[k]);
    for (let i = bound(d.eventFrames, f0, false); i < d.events.length && d.eventFrames[i] <= f1; ++i) frames.add(d.eventFrames[i]);
    frames.add(f0);
    const lines = [['t', 'frame', 'camera', ...columns.map((c) => c.name), 'events'].map(q).join(',')];
    let ei = bound(d.eventFrames, f0, false);
    for (const f of [...frames].sort((a, b) => a - b)) {
      const cells = [d.frameTime(f).toFixed(3), f, d.cameraAt(f)];
      for (const c of columns) {
        const s = c.s;
        while (c.k + 1 < s.frames.length && s.frames[c.k + 1] <= f) ++c.k;
        if (s.kind === 'writes') {
          const here = [];
          for (let k = c.k; k >= 0 && s.frames[k] === f; --k) here.unshift(s.values[k]);
          cells.push(here.join(' '));
        } else cells.push(s.frames[c.k] <= f ? s.values[c.k] : '');
      }
      const what = [];
      while (ei < d.events.length && d.eventFrames[ei] < f) ++ei;
      for (let i = ei; i < d.events.length && d.eventFrames[i] === f; ++i) what.push(`${d.events.source(i)}: ${d.events.get(i).what}`);
      cells.push(what.join(' | '));
      lines.push(cells.map(q).join(','));
    }
    return `${lines.join('\r\n')}\r\n`;
  }

  // ------------------------------------------------------------ the page

  class RunPage {
    constructor(data) {
      this.data = data;
      this.timeline = new Timeline(data, {
        frame: (f) => this.showFrame(f),
        view: () => this.viewChanged(),
      });
      this.readout = new Readout(data, $('readout'), $('announcer'), () => this.timeline.pin(null));
      this.table = new EventsTable(data, {
        kinds: $('ev-kinds'), source: $('ev-source'), search: $('ev-search'), list: $('ev-list'), count: $('ev-count'),
      });
    }

    build() {
      const d = this.data;
      const t = this.timeline;
      showHeader(d);
      if (d.end >= HOUR) $('ev-t-head').textContent = 'time';
      this.lanes = new LanesPlot(t, $('lanes'), { showTip: Tip.show, hideTip: Tip.hide });
      const plots = $('plots');
      for (const g of d.groups()) t.groupPlots.push(new GroupPlot(t, g, plots));
      for (const p of t.groupPlots) this.arranger(p);
      this.table.filter();
      this.showSpan();
      this.showFrame(0);
    }

    // A plot's choice: another plot's value drawn on it, or the plot moved
    // beside another (below it), so that cause and effect share a screen.
    arranger(p) {
      const others = this.timeline.groupPlots.filter((o) => o !== p && o.group.id.startsWith('var-') && !o.collapsed);
      if (!p.group.id.startsWith('var-') || !others.length) return;
      const pick = el('select', 'arrange');
      pick.setAttribute('aria-label', `draw another plot on ${p.group.title}, or move it`);
      pick.append(el('option', null, 'arrange'));
      pick.firstChild.value = '';
      for (const [verb, label] of [['with', 'draw on it'], ['beside', 'move it below']]) {
        const group = el('optgroup');
        group.label = label;
        for (const o of others) {
          const opt = el('option', null, `${verb === 'with' ? 'with' : 'below'} ${o.group.title}`);
          opt.value = `${verb}:${o.group.id}`;
          group.append(opt);
        }
        if (verb === 'with') {
          const none = el('option', null, 'with nothing');
          none.value = 'with:';
          group.append(none);
        }
        pick.append(group);
      }
      pick.addEventListener('change', () => {
        const [verb, id] = pick.value.split(':');
        pick.value = '';
        if (verb === 'with') p.setOverlay(id ? this.data.groups().find((g) => g.id === id) : null);
        else if (verb === 'beside') {
          const o = this.timeline.groupPlots.find((x) => x.group.id === id);
          o.card.after(p.card);
        }
        this.timeline.arrangement = this.arrangementText();
        writeHash(this.timeline);
      });
      p.card.querySelector('h2').insertBefore(pick, p.key);
    }

    // The plots' order and overlays as the link keeps them:
    // "var-thro+var-rpm1,var-rpm1,..." (a plot, + the one drawn on it).
    arrangementText() {
      const cards = [...$('plots').children];
      const plots = cards.map((c) => this.timeline.groupPlots.find((p) => p.card === c)).filter(Boolean);
      const text = plots.map((p) => (p.overlay ? `${p.group.id}+${p.overlay.id}` : p.group.id)).join(',');
      const plain = this.timeline.groupPlots.map((p) => p.group.id).join(',');
      return text === plain ? '' : text;
    }

    arrange(text) {
      const t = this.timeline;
      const byId = new Map(t.groupPlots.map((p) => [p.group.id, p]));
      let before = null;
      for (const item of text.split(',')) {
        const [id, over] = item.split('+');
        const p = byId.get(id);
        if (!p) continue;
        if (before) before.card.after(p.card);
        else $('plots').prepend(p.card);
        before = p;
        p.setOverlay(over ? (byId.get(over) || {}).group || null : null);
      }
      t.arrangement = this.arrangementText();
    }

    showFrame(f) {
      const t = this.timeline;
      const pinned = t.pinned !== null;
      this.readout.show(f, pinned);
      $('side-frame').textContent = this.readout.top.textContent;
      this.table.follow(f, pinned);
      if (this.hashRead) writeHash(t);
    }

    viewChanged() {
      this.showSpan();
      if (this.hashRead) writeHash(this.timeline);
    }

    showSpan() {
      const d = this.data;
      const { min, max } = this.timeline.view;
      $('view-span').textContent = `${seconds(min)} to ${seconds(max)} of ${seconds(d.start)} to ${seconds(d.end)}`;
    }

    followHash() {
      const h = readHash();
      const t = this.timeline;
      if (h.plots !== undefined && h.plots !== t.arrangement) this.arrange(h.plots);
      if (h.view) t.setView(h.view[0], h.view[1]);
      // A link to a time alone is a jump to what happened there.
      if (h.t !== undefined) {
        if (h.view) t.pin(this.data.frameAt(h.t));
        else t.jumpTo(this.data.frameAt(h.t));
      }
      this.hashRead = true;
    }

    // The next (or previous) event of those the table lists.
    jump(direction) {
      const d = this.data;
      const shown = this.table.shown;
      const f = this.timeline.frame();
      let lo = 0;
      let hi = shown.length;
      const frameOf = (k) => {
        const frame = d.entryFrame(shown[k]);
        return frame === null ? Infinity : frame;
      };
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (direction > 0 ? frameOf(mid) <= f : frameOf(mid) < f) lo = mid + 1;
        else hi = mid;
      }
      const k = direction > 0 ? lo : lo - 1;
      if (k < 0 || k >= shown.length || frameOf(k) === Infinity) return;
      this.timeline.jumpTo(Math.max(0, frameOf(k)));
    }

    keys(e) {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.target.closest('input, select, textarea')) return;
      const t = this.timeline;
      const d = this.data;
      switch (e.key) {
        case 'ArrowLeft': t.step(e.shiftKey ? -10 : -1); break;
        case 'ArrowRight': t.step(e.shiftKey ? 10 : 1); break;
        case 'Home': t.pin(0); break;
        case 'End': t.pin(d.frames - 1); break;
        case 'n': case ']': this.jump(1); break;
        case 'p': case '[': this.jump(-1); break;
        case '<': t.pan(-0.25); break;
        case '>': t.pan(0.25); break;
        case '+': case '=': t.zoomAround(t.focusTime(), 0.5); break;
        case '-': t.zoomAround(t.focusTime(), 2); break;
        case '0': t.setView(t.whole().min, t.whole().max); break;
        case 'x': this.exact(!Digits.exact); break;
        case 'Escape':
          if (t.pinned !== null) t.pin(null);
          else t.setView(t.whole().min, t.whole().max);
          break;
        default: return;
      }
      e.preventDefault();
    }

    exact(on) {
      Digits.exact = on;
      $('exact').setAttribute('aria-pressed', String(on));
      for (const p of this.timeline.groupPlots) p.describe();
      this.showFrame(this.timeline.frame());
    }

    // Sticky parts sit below the toolbar, whatever its height.
    layout() {
      document.documentElement.style.setProperty('--toolbar-h', `${$('toolbar').offsetHeight}px`);
      if (this.lanes) this.lanes.fitGutter();
      this.timeline.resize();
      this.table.paint();
    }

    wire() {
      const t = this.timeline;
      $('zoom-in').addEventListener('click', () => t.zoomAround(t.focusTime(), 0.5));
      $('zoom-out').addEventListener('click', () => t.zoomAround(t.focusTime(), 2));
      $('zoom-all').addEventListener('click', () => t.setView(t.whole().min, t.whole().max));
      $('exact').addEventListener('click', () => this.exact(!Digits.exact));
      $('csv').addEventListener('click', () => {
        const name = this.data.run.scenario.split(/[\\/]/).pop().replace(/\.csv$/i, '') || 'run';
        download(`${name}-${t.view.min.toFixed(2)}-${t.view.max.toFixed(2)}.csv`, csvOfView(this.data, t));
      });
      document.addEventListener('keydown', (e) => this.keys(e));
      addEventListener('hashchange', () => this.followHash());
      // A link to a time jumps there even when the address already has it.
      document.addEventListener('click', (e) => {
        const a = e.target.closest('a[href^="#t="]');
        if (!a || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey) return;
        const t = Number(a.getAttribute('href').slice(3));
        if (!Number.isFinite(t)) return;
        e.preventDefault();
        this.timeline.jumpTo(this.data.frameAt(t));
      });
      let resizing = 0;
      addEventListener('resize', () => {
        cancelAnimationFrame(resizing);
        resizing = requestAnimationFrame(() => this.layout());
      });
      matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => t.redraw());
      // On paper the plots take the page's width, and the readout only
      // follows them when a frame is pinned.
      addEventListener('beforeprint', () => {
        document.body.classList.add('printing');
        this.timeline.makeAll();
        this.timeline.resize();
      });
      addEventListener('afterprint', () => {
        document.body.classList.remove('printing');
        this.layout();
      });
      // Narrow screens: the side panel is a sheet with tabs, low unless raised.
      for (const b of document.querySelectorAll('#side-tabs [data-tab]'))
        b.addEventListener('click', () => this.tab(b.dataset.tab));
      $('side-size').addEventListener('click', () => {
        const side = $('side');
        const raised = !side.classList.contains('raised');
        side.classList.toggle('raised', raised);
        $('side-size').setAttribute('aria-expanded', String(raised));
        this.table.paint();
      });
      this.tab('readout');
    }

    tab(name) {
      for (const b of document.querySelectorAll('#side-tabs [data-tab]'))
        b.setAttribute('aria-selected', String(b.dataset.tab === name));
      $('side').dataset.tab = name;
      this.table.paint();
    }

  }

  function start() {
    const data = new RunData();
    try {
      const objects = JSON.parse($('run-data').textContent);
      performance.mark('data-parsed');
      readBlock(objects, data);
      if (!data.run) throw new Error('no "run" object');
    } catch (err) {
      $('plots').append(el('p', 'broken', `This page's run could not be read: ${err.message}`));
      throw err;
    }
    performance.mark('model-built');
    Digits.later = true;
    const page = new RunPage(data);
    page.layout();
    page.build();
    page.wire();
    page.layout();
    page.followHash();
    performance.mark('plots-made');
    window.runPage = page;  // for the browser test and the console
    afterPaint(() => {
      performance.mark('report-ready');
      // The digits each series needs, now that the page is on the screen;
      // what was shown before them is shown again with them.
      Digits.later = false;
      if (Digits.waiting.size) {
        Digits.waiting.clear();
        for (const p of page.timeline.groupPlots) p.describe();
        page.showFrame(page.timeline.frame());
      }
      document.body.dataset.ready = 'true';
    });
  }

  start();
