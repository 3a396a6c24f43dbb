  // ------------------------------------------------------------ events table

  // Every event of the run in one list: time, frame, plug-in and the data's
  // words, filtered by kind and plug-in and searched as you type. Only the
  // rows in sight are made, so an hour of events costs a screenful. Each
  // row is a link to its time (#t=...), which moves the cursor there.

  const KINDS = [
    ['text', 'texts', true], ['sound', 'sounds', true], ['write', 'writes', true], ['camera', 'camera', true],
    ['key', 'keys', true], ['note', 'notes', true], ['unmodelled', 'unmodelled', true], ['fault', 'faults', true],
    ['row', 'rows', false], ['value', 'eye, view, animations', false], ['model', 'engine model', false],
    ['other', 'other', true],
  ];
  const ROW_HEIGHT = 34;  // two lines: the text gets the row's width but the time's

  // A link's target: the time of a frame, as #t= reads it.
  const timeHash = (t) => `#t=${Number(t.toFixed(6))}`;

  class EventsTable {
    constructor(data, parts) {
      Object.assign(this, { data }, parts);  // kinds, source, search, list, count
      this.on = new Map(KINDS.map(([k, , on]) => [k, on]));
      this.kindBoxes = new Map();
      this.sources = new Set();
      this.shown = [];
      this.made = -1;  // entries counted in the filter's chips
      this.list.addEventListener('scroll', () => this.paint());
      this.search.addEventListener('input', () => this.filter());
      this.source.addEventListener('change', () => this.filter());
      this.spacer = el('div', 'ev-spacer');
      this.rows = el('div', 'ev-rows');
      this.list.append(this.spacer, this.rows);
      this.list.setAttribute('role', 'list');
    }

    // The chips and the plug-in choice, with counts, as the data stands.
    controls() {
      const counts = new Map();
      for (const kind of this.data.entryKinds) counts.set(kind, (counts.get(kind) || 0) + 1);
      this.kinds.textContent = '';
      for (const [kind, label] of KINDS) {
        const n = counts.get(kind) || 0;
        if (!n) continue;
        const chip = el('label', `chip kind-${kind}`);
        const box = el('input');
        box.type = 'checkbox';
        box.checked = this.on.get(kind);
        box.dataset.kind = kind;
        box.addEventListener('change', () => {
          this.on.set(kind, box.checked);
          this.filter();
        });
        chip.append(box, document.createTextNode(` ${label} `), el('span', 'n', n));
        this.kinds.append(chip);
      }
      const d = this.data;
      for (let k = 0; k < d.entries.length; ++k) {
        const x = d.entries[k];
        const source = typeof x === 'number' ? d.events.source(x) : x.source;
        if (source && !this.sources.has(source)) {
          this.sources.add(source);
          const o = el('option', null, source);
          o.value = source;
          this.source.append(o);
        }
      }
      this.made = this.data.entries.length;
    }

    // Shows only the kinds given (null: the defaults) and a search.
    set(kinds, text) {
      for (const [k, , on] of KINDS) this.on.set(k, kinds ? kinds.includes(k) : on);
      for (const box of this.kinds.querySelectorAll('input')) box.checked = this.on.get(box.dataset.kind);
      if (text !== undefined) this.search.value = text;
      this.filter();
    }

    filter() {
      if (this.made !== this.data.entries.length) this.controls();
      const words = this.search.value.trim().toLowerCase();
      const source = this.source.value;
      const out = [];
      const d = this.data;
      const kinds = d.entryKinds;
      const on = new Set([...this.on].filter(([, v]) => v).map(([k]) => k));
      const lower = this.lower || (this.lower = []);
      for (let i = 0; i < kinds.length; ++i) {
        if (!on.has(kinds[i])) continue;
        if (source || words) {
          const e = d.entryAt(i);
          if (source && e.source !== source) continue;
          if (words) {
            if (lower[i] === undefined) lower[i] = `${e.text}\n${e.source}`.toLowerCase();
            if (!lower[i].includes(words)) continue;
          }
        }
        out.push(i);
      }
      const entries = d.entries;
      this.shown = out;
      this.count.textContent = `${out.length} of ${entries.length}`;
      this.spacer.style.height = `${out.length * ROW_HEIGHT}px`;
      this.painted = null;
      this.paint();
    }

    paint() {
      const top = this.list.scrollTop;
      const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - 5);
      const last = Math.min(this.shown.length, Math.ceil((top + this.list.clientHeight) / ROW_HEIGHT) + 5);
      const key = `${first}:${last}:${this.cursor}`;
      if (this.painted === key) return;
      this.painted = key;
      const frag = document.createDocumentFragment();
      for (let k = first; k < last; ++k) {
        const e = this.data.entryAt(this.shown[k]);
        const row = el(e.t === null ? 'div' : 'a', `ev-row kind-${this.data.entryKinds[this.shown[k]]}`);
        row.setAttribute('role', 'listitem');
        row.setAttribute('aria-setsize', String(this.shown.length));
        row.setAttribute('aria-posinset', String(k + 1));
        row.style.top = `${k * ROW_HEIGHT}px`;
        row.dataset.entry = String(this.shown[k]);
        if (e.t !== null) row.href = timeHash(e.t);
        if (e.frame !== null && e.frame === this.cursor) row.classList.add('here');
        row.append(
          el('span', 'ev-t', e.t === null ? '' : clockText(e.t)),
          el('span', 'ev-f', e.frame === null ? '' : e.frame),
          el('span', 'ev-src', e.source),
          el('span', 'ev-text', e.text));
        row.title = e.text;
        frag.append(row);
      }
      this.rows.textContent = '';
      this.rows.append(frag);
    }

    // Marks the rows of the cursor's frame and, if asked, scrolls to the first.
    follow(frame, scroll) {
      this.cursor = frame;
      if (scroll) {
        const k = this.shown.findIndex((i) => {
          const f = this.data.entryFrame(i);
          return f !== null && f >= frame;
        });
        if (k >= 0) {
          const y = k * ROW_HEIGHT;
          if (y < this.list.scrollTop || y > this.list.scrollTop + this.list.clientHeight - ROW_HEIGHT)
            this.list.scrollTop = Math.max(0, y - this.list.clientHeight / 3);
        }
      }
      this.painted = null;
      this.paint();
    }
  }
