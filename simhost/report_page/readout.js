  // ------------------------------------------------------------ readout

  // The frame under the cursor: first what happened in it (the writes, then
  // the other events, in the data's words), then every value the host held.
  // It is rebuilt from the data at every call, so it shows data that has
  // arrived since. A short line goes to screen readers once per move.

  const FRAME_EVENTS = 40;
  const READ = /^SendRequest\('getd', '(.+)', (.*)\)$/;

  class Readout {
    constructor(data, box, announcer, onUnpin) {
      Object.assign(this, { data, box, announcer });
      this.frame = null;
      this.top = el('div', 'ro-time');
      this.head = el('div', 'ro-head');
      this.pinState = el('span', 'ro-pin');
      this.unpin = el('button', 'ro-unpin', 'unpin');
      this.unpin.type = 'button';
      this.unpin.title = 'let the cursor follow the mouse again (Esc)';
      this.unpin.addEventListener('click', onUnpin);
      this.copy = el('button', 'ro-copy', 'copy');
      this.copy.type = 'button';
      this.copy.title = 'copy this frame as text';
      this.head.append(this.top, this.pinState, this.unpin, this.copy);
      this.events = el('ol', 'ro-events');
      this.values = el('div', 'ro-values');
      const evTitle = el('h3', null, 'in this frame');
      const valTitle = el('h3', null, 'values');
      box.textContent = '';
      box.append(this.head, evTitle, this.events, valTitle, this.values);
      this.cells = null;
      this.copy.addEventListener('click', () => this.copyText());
    }

    // The value rows, made once per set of series.
    build() {
      const d = this.data;
      this.values.textContent = '';
      const cells = { groups: [] };
      const bands = el('section', 'ro-group');
      bands.dataset.readout = 'camera';
      cells.camera = this.row(bands, 'camera', 'camera');
      if (d.aircraftRows.length) cells.aircraft = this.row(bands, 'aircraft', 'aircraft');
      this.values.append(bands);
      this.groupCount = d.groups().length;
      this.seriesCount = 0;
      for (const g of d.groups()) {
        const sec = el('section', 'ro-group');
        sec.dataset.readout = g.id;
        const series = g.series.filter((s) => s.values.length);
        this.seriesCount += series.length;
        // A variable's value stands on its title's line; the scenario's
        // line below it only where a plug-in's write made them differ.
        const main = series.length === 1 || series[0].key === 'value';
        if (!main) sec.append(el('h4', null, g.title));
        const rows = series.map((s, k) => this.row(sec, s.key, main && k === 0 ? g.title : s.label, s.colour));
        if (main) rows[0].parentElement.classList.add('ro-main');
        if (series.some((s) => s.kind === 'writes')) sec.classList.add('wide');  // old -> new needs the room
        cells.groups.push({ g, series, cells: rows, main });
        this.values.append(sec);
      }
      this.cells = cells;
    }

    row(parent, key, label, colour) {
      const row = el('div', 'ro-row');
      row.dataset.series = key;
      const k = el('span', 'ro-key', label);
      if (colour) k.style.setProperty('--c', `var(--${colour})`);
      const v = el('span', 'ro-val');
      row.append(k, v);
      parent.append(row);
      return v;
    }

    stale() {
      const d = this.data;
      if (!this.cells || this.groupCount !== d.groups().length) return true;
      let n = 0;
      for (const g of d.groups()) n += g.series.filter((s) => s.values.length).length;
      return n !== this.seriesCount || (!this.cells.aircraft && d.aircraftRows.length > 0);
    }

    show(f, pinned) {
      const d = this.data;
      if (this.stale()) this.build();
      this.frame = f;
      this.pinned = pinned;
      this.box.classList.toggle('pinned', pinned);
      this.top.textContent = `${seconds(d.frameTime(f))}, frame ${f} of ${Math.max(0, d.frames - 1)}`;
      this.pinState.textContent = pinned ? 'pinned' : '';
      this.unpin.hidden = !pinned;
      const c = this.cells;
      c.camera.textContent = d.cameraAt(f);
      if (c.aircraft) {
        const a = d.aircraftAt(f);
        c.aircraft.textContent = a === null ? '(not set)' : a;
      }
      for (const { series, cells, main } of c.groups)
        series.forEach((s, k) => {
          const cell = cells[k];
          let i = s.at(f);
          if (s.kind === 'held') {
            cell.textContent = i >= 0 ? s.text(s.values[i]) : '(not yet)';
            cell.title = i >= 0 ? String(s.values[i]) : '';
            cell.parentElement.classList.toggle('changed', i >= 0 && s.frames[i] === f);
            if (main && k > 0) cell.parentElement.classList.toggle('same', cell.textContent === cells[0].textContent);
            return;
          }
          const here = [];
          for (; i >= 0 && s.frames[i] === f; --i)
            here.unshift(`${s.befores[i] === null ? '(unset)' : s.text(s.befores[i])} -> ${s.text(s.values[i])}`);
          cell.textContent = here.join(', ');
          cell.title = '';
          cell.parentElement.classList.toggle('changed', here.length > 0);
          cell.parentElement.classList.toggle('same', here.length === 0);
        });
      this.showEvents(f);
      this.announce(f);
    }

    // The frame's events, writes first.
    frameEvents(f) {
      const d = this.data;
      const out = [];
      for (let i = lastAtOrBefore(d.eventFrames, f - 1) + 1; i < d.events.length && d.eventFrames[i] === f; ++i)
        out.push(d.events.get(i));
      // The writes, what else happened, then the service calls (--trace).
      return [...out.filter((e) => e.event === 'write'), ...out.filter((e) => e.event !== 'write' && e.event !== 'call'),
        ...out.filter((e) => e.event === 'call')];
    }

    // What each plug-in read in the frame: the answers to its reads, from
    // the calls --trace records or, in a plain run, those it kept for the
    // page (none: it read nothing there).
    readsOf(events, f) {
      const d = this.data;
      if (this.traced === undefined) this.traced = d.events.shapes.some((s) => s.event === 'call');
      if (!this.traced) {
        const kept = d.readsAt(f) || new Map();
        // In the calls' words: the shortest text that reads back as the value.
        for (const [source, read] of kept) kept.set(source, read.map(([code, v]) => `${code} ${v === null ? 'unset' : String(v)}`));
        return kept;
      }
      const reads = new Map();
      for (const e of events) {
        const m = e.event === 'call' ? READ.exec(e.call) : null;
        if (!m) continue;
        if (!reads.has(e.source)) reads.set(e.source, []);
        reads.get(e.source).push(`${m[1]} ${m[2]}`);
      }
      return reads;
    }

    showEvents(f) {
      const list = this.events;
      list.textContent = '';
      const events = this.frameEvents(f);
      // Beside a plug-in's first event of the frame, what it read: why it did so.
      const reads = this.readsOf(events, f);
      const told = new Set();
      for (const ev of events.slice(0, FRAME_EVENTS)) {
        const li = el('li', `kind-${listKind(ev)}`);
        li.dataset.event = ev.event;
        li.append(el('span', 'source', ev.source), el('span', 'what', ev.what));
        list.append(li);
        if (ev.event !== 'call' && ev.source !== 'scenario' && !told.has(ev.source)) {
          told.add(ev.source);
          const read = reads.get(ev.source);
          if (read) {
            const r = el('li', 'reads');
            r.dataset.source = ev.source;
            r.append(el('span', 'source', ''), el('span', 'what', `having read ${read.join(', ')}`));
            list.append(r);
          }
        }
        for (const c of ev.comments || []) {
          const note = el('li', 'kind-note');
          note.dataset.event = 'note';
          note.append(el('span', 'source', 'note'), el('span', 'what', c));
          list.append(note);
        }
      }
      if (events.length > FRAME_EVENTS) list.append(el('li', 'more', `and ${events.length - FRAME_EVENTS} more`));
      if (!events.length) list.append(el('li', 'none', 'none'));
    }

    announce(f) {
      clearTimeout(this.announcing);
      this.announcing = setTimeout(() => {
        const events = this.frameEvents(f);
        const first = events.slice(0, 2).map((e) => e.what).join('; ');
        const rest = events.length > 2 ? `; ${events.length - 2} more` : '';
        this.announcer.textContent = `${this.top.textContent}${events.length ? `: ${first}${rest}` : ', no events'}`;
      }, 250);
    }

    // The readout as lines of text: time, events, then each value.
    text() {
      const lines = [this.top.textContent];
      for (const li of this.events.children) lines.push(`  ${[...li.children].map((c) => c.textContent).join('  ') || li.textContent}`);
      for (const row of this.values.querySelectorAll('.ro-group h4, .ro-row:not(.same)')) {
        if (row.tagName === 'H4') lines.push(row.textContent);
        else lines.push(`  ${row.firstChild.textContent}\t${row.lastChild.textContent}`);
      }
      return lines.join('\n');
    }

    copyText() {
      const text = this.text();
      const done = () => { this.copy.textContent = 'copied'; setTimeout(() => { this.copy.textContent = 'copy'; }, 1200); };
      const select = () => {
        const r = document.createRange();
        r.selectNodeContents(this.box);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
      };
      if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).then(done, select);
      else select();
    }
  }
