  // ------------------------------------------------------------ numbers

  // Values are shown as the text report shows them, in six significant
  // digits (integers whole), and with more only where a series holds values that six would
  // not tell apart; so 0.44799999999999995 reads 0.448 unless the run also
  // holds 0.448. With exact digits on, values are shown as the JSON has them.
  const Digits = {
    exact: false,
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

  // Times: seconds with milliseconds, as the text report prints them.
  const seconds = (t) => `${t.toFixed(3)} s`;

  // The time axis keeps one convention for the whole run: seconds, or
  // minutes and seconds when the run is ten minutes or longer.
  function timeConvention(runSpan) {
    if (runSpan >= 600) {
      return {
        unit: 'time, min:s',
        label(v, step) {
          const sign = v < 0 ? '-' : '';
          const a = Math.abs(v);
          const d = decimalsOf(step);
          const s = (a % 60).toFixed(d).padStart(d ? 3 + d : 2, '0');
          return `${sign}${Math.floor(a / 60)}:${s}`;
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
