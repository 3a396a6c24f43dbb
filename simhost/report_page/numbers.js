  // ------------------------------------------------------------ numbers

  // Values are shown as the text report shows them, in six significant
  // digits (integers whole), and with more only where a series holds values that six would
  // not tell apart; so 0.44799999999999995 reads 0.448 unless the run also
  // holds 0.448. With exact digits on, values are shown as the JSON has them.
  const Digits = {
    exact: false,
    later: false,          // digits() may wait (the page is opening)
    waiting: new Set(),    // the series that were shown before their digits were known
    LEAST: 6,
    MAX: 17,

    // The significant digits a sorted list of distinct numbers needs.
    needed(sorted) {
      let p = this.LEAST;
      for (let i = 1; i < sorted.length && p < this.MAX; ++i) {
        const a = sorted[i - 1];
        const b = sorted[i];
        // Apart by a unit of the last digit or more: told apart already.
        if (b - a >= Math.max(Math.abs(a), Math.abs(b)) * 10 ** (1 - p)) continue;
        while (p < this.MAX && a.toPrecision(p) === b.toPrecision(p)) ++p;
      }
      return p;
    },

    // A value as the page shows it with `p` significant digits: the
    // shortest text of the rounded number, so no trailing zeros.
    text(v, p) {
      if (v === null || v === undefined) return '(none)';
      if (typeof v !== 'number') return String(v);
      if (this.exact || p === undefined || p >= this.MAX || Number.isInteger(v) || !Number.isFinite(v)) return String(v);
      return String(Number(v.toPrecision(p)));
    },
  };

  // The significant digits the distinct values of a list need.
  function digitsOf(values) {
    const sorted = new Float64Array(values.length);
    let n = 0;
    let integers = true;  // shown whole, whatever the digits
    for (const v of values)
      if (typeof v === 'number') {
        sorted[n++] = v;
        if (integers && !Number.isInteger(v)) integers = false;
      }
    if (integers) return Digits.LEAST;
    const all = sorted.subarray(0, n).sort();
    let m = 0;
    for (let i = 0; i < n; ++i) if (i === 0 || all[i] !== all[m - 1]) all[m++] = all[i];
    return Digits.needed(all.subarray(0, m));
  }

  // The decimals of a step: 0.25 has 2, 5 has none.
  function decimalsOf(step) {
    for (let d = 0; d < 10; ++d) if (Math.abs(step * 10 ** d - Math.round(step * 10 ** d)) < 1e-9) return d;
    return 10;
  }

  // Times, one format everywhere: seconds with milliseconds as the text
  // report prints them, and past an hour h:mm:ss.sss, so that a ten-hour
  // run's axis, header, table and readout all read alike.
  const HOUR = 3600;
  function clockText(t) {
    if (Math.abs(t) < HOUR) return t.toFixed(3);
    const ms = Math.round(Math.abs(t) * 1000);
    const two = (v) => String(v).padStart(2, '0');
    const s = Math.floor(ms / 1000) % 60;
    const m = Math.floor(ms / 60000) % 60;
    return `${t < 0 ? '-' : ''}${Math.floor(ms / 3600000)}:${two(m)}:${two(s)}.${String(ms % 1000).padStart(3, '0')}`;
  }
  const seconds = (t) => (Math.abs(t) < HOUR ? `${t.toFixed(3)} s` : clockText(t));

  // The time axis keeps one convention for the whole run: seconds, or
  // h:mm:ss when the run goes past an hour, as the times in the text do.
  function timeConvention(runEnd) {
    if (runEnd >= HOUR) {
      return {
        unit: 'time, h:mm:ss',
        label(v, step) {
          const d = decimalsOf(step);
          const a = Math.abs(v);
          const two = (x) => String(x).padStart(2, '0');
          const whole = Math.floor(a + 1e-9);
          const frac = d ? (a - whole).toFixed(d).slice(1) : '';
          return `${v < 0 ? '-' : ''}${Math.floor(whole / 3600)}:${two(Math.floor(whole / 60) % 60)}:${two(whole % 60)}${frac}`;
        },
      };
    }
    return {
      unit: 'time, s',
      label: (v, step) => v.toFixed(decimalsOf(step)),
    };
  }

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
