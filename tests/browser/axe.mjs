// axe-core's accessibility rules on a page open in the browser: the build's
// npm install brings axe-core (simhost/report_page/package.json), and the
// tests hand its script over with --axe. Only serious and critical
// violations count; the rule that an accessible name holds the visible
// text, still marked experimental in axe-core, is run too.
import { readFileSync } from 'node:fs';

const sources = new Map();

// The serious and critical violations: [{id, impact, help, nodes: [target]}].
export async function axeViolations(page, axePath) {
  if (!sources.has(axePath)) sources.set(axePath, readFileSync(axePath, 'utf8'));
  if (!(await page.eval('typeof axe !== "undefined"'))) await page.eval(sources.get(axePath));
  const found = await page.eval(`axe.run(document, { resultTypes: ['violations'],
    rules: { 'label-content-name-mismatch': { enabled: true } } }).then((r) => r.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5), count: v.nodes.length })))`);
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

// One line per violation, for a check's message.
export const axeText = (list) => list.map((v) => `${v.id} (${v.impact}, ${v.count}): ${v.nodes.join(', ')}`).join('; ');
