  // ------------------------------------------------------------ shared parts

  // What the run's page and the live page both show: the facts of a run,
  // a tooltip, a download.

  // The run's facts as the data lists them: a term, its lines, a line's
  // source in bold; a fault stands out. Times in them link to that time.
  function showFacts(list, facts) {
    for (const f of facts || []) {
      list.append(el('dt', f.fault ? 'fault' : null, f.term));
      for (const line of f.lines) {
        const dd = el('dd', f.fault ? 'fault' : null);
        dd.dataset.term = f.term;
        if (line.source) {
          dd.dataset.source = line.source;
          dd.append(el('b', null, line.source), '  ');
        }
        linkTimes(dd, line.text);
        list.append(dd);
      }
    }
  }

  const TIME_IN_TEXT = /\b\d+\.\d{3} s\b/g;
  function linkTimes(parent, text) {
    let at = 0;
    for (const m of text.matchAll(TIME_IN_TEXT)) {
      parent.append(text.slice(at, m.index));
      const a = el('a', 'time-link', seconds(parseFloat(m[0])));
      a.href = timeHash(parseFloat(m[0]));
      parent.append(a);
      at = m.index + m[0].length;
    }
    parent.append(text.slice(at));
  }

  const Tip = {
    show(anchor, lines, more) {
      const tip = $('tooltip');
      tip.textContent = '';
      for (const [t, source, what] of lines) {
        const line = el('div');
        line.append(el('span', 'time', seconds(t)), el('span', 'source', source), el('span', 'what', what));
        tip.append(line);
      }
      if (more) tip.append(el('div', 'more', `and ${more} more`));
      tip.hidden = false;
      const a = anchor.getBoundingClientRect();
      const box = tip.getBoundingClientRect();
      tip.style.left = `${Math.max(4, Math.min(a.left, innerWidth - box.width - 8))}px`;
      tip.style.top = `${a.bottom + 6 + box.height < innerHeight ? a.bottom + 6 : Math.max(4, a.top - box.height - 6)}px`;
    },
    hide() {
      $('tooltip').hidden = true;
    },
  };

  // A file the page makes, saved as the browser saves downloads.
  function download(name, text) {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
    const a = el('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
  }

