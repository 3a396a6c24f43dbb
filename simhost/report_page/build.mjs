// Builds the page template of `simhost run --html`: page.html with uPlot's
// script and style and the page's own inlined, then split at the data marker
// into a C++ header, so that simhost carries the whole page. And the page
// of `simhost live`, live.html, from the same parts and its own.
//
//   node build.mjs --modules DIR --html OUT.html --header OUT.h
//                  --live-html OUT.html --live-header OUT.h
//
// DIR is the node_modules folder `npm ci` filled from package-lock.json.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const marker = '@RUN_DATA@';

function fail(message) {
  console.error(`build.mjs: ${message}`);
  process.exit(1);
}

function options() {
  const args = process.argv.slice(2);
  const out = {};
  for (let i = 0; i < args.length; i += 2) {
    if (!args[i].startsWith('--') || args[i + 1] === undefined) fail(`bad arguments: ${args.join(' ')}`);
    out[args[i].slice(2)] = args[i + 1];
  }
  for (const name of ['modules', 'html', 'header', 'live-html', 'live-header'])
    if (!out[name]) fail(`--${name} is required`);
  return out;
}

const read = (path) => readFileSync(path, 'utf8');

// Inlined text must not end its element early; rewriting someone else's
// minified code blindly could change it, so refuse instead.
function inlinable(text, what, closer) {
  const lower = text.toLowerCase();
  if (lower.includes(closer) || lower.includes('<!--')) fail(`${what} contains ${closer} or <!--`);
  return text;
}

// Replaces each @NAME@ once; a function replacement keeps `$` in the code literal.
function fill(template, parts) {
  for (const [name, text] of Object.entries(parts)) {
    const token = `@${name}@`;
    if (template.split(token).length !== 2) fail(`page.html must hold ${token} exactly once`);
    template = template.replace(token, () => text);
  }
  return template;
}

// A C++ string literal, one piece per 100 bytes of input. Bytes outside
// printable ASCII become three-digit octal escapes, which never run into
// the next character.
function cxxLiteral(text) {
  const bytes = Buffer.from(text, 'utf8');
  const pieces = [];
  let piece = '';
  for (let i = 0; i < bytes.length; ++i) {
    const b = bytes[i];
    if (b === 0x22) piece += '\\"';
    else if (b === 0x5c) piece += '\\\\';
    else if (b === 0x3f) piece += '\\?';  // no trigraphs, whatever the dialect
    else if (b >= 0x20 && b < 0x7f) piece += String.fromCharCode(b);
    else if (b === 0x0a) piece += '\\n';
    else piece += '\\' + b.toString(8).padStart(3, '0');
    if ((i + 1) % 100 === 0 || b === 0x0a) {
      pieces.push(`    "${piece}"`);
      piece = '';
    }
  }
  if (piece || pieces.length === 0) pieces.push(`    "${piece}"`);
  return pieces.join('\n');
}

const opts = options();
const uplot = join(opts.modules, 'uplot');
const uplotVersion = JSON.parse(read(join(uplot, 'package.json'))).version;
const copyright = read(join(uplot, 'LICENSE')).split('\n').find((l) => l.startsWith('Copyright'));
if (!copyright) fail('no copyright line in uPlot\'s LICENSE');

// A page's script, one file per part, in one function scope: the parts
// both pages share (data, plots, lanes, readout, table, widgets) stand apart
// from the page that puts them together.
const SHARED_SCRIPTS = ['numbers.js', 'model.js', 'plots.js', 'lanes.js', 'readout.js', 'table.js', 'widgets.js'];
function script(about, own) {
  return [
    ...about.map((line) => `// ${line}`),
    '(function () {',
    "  'use strict';",
    "  performance.mark('page-start');",
    ...[...SHARED_SCRIPTS, own].map((name) => read(join(here, name))),
    '})();',
    '',
  ].join('\n');
}

// What both pages' HTML begins with, and the end of their head: uPlot's
// notice and the style sheets, uPlot's first.
const DOCUMENT_START = [
  '<!DOCTYPE html>', '<html lang="en">', '<head>', '<meta charset="utf-8">',
  '<meta name="viewport" content="width=device-width, initial-scale=1">', '<meta name="color-scheme" content="light dark">',
].join('\n');
// Where the lanes and the plots go: plots.js and lanes.js find them by these ids.
const TIMELINE = [
  '<main id="timeline">', '  <div id="lanes-box"><div id="lanes"></div></div>', '  <div id="plots"></div>', '</main>',
].join('\n');
const styleSheet = (text, file) => `<style>${inlinable(text, file, '</style')}</style>`;

// A page: its HTML with uPlot, the style sheets and its script inlined
// (@DOCUMENT_START@, @STYLES@, @TIMELINE@, @SCRIPTS@), and the policy that lets exactly
// its two scripts run.
function build(html, pageScript, styles) {
  const scripts = [
    inlinable(read(join(uplot, 'dist', 'uPlot.iife.min.js')), 'uPlot.iife.min.js', '</script'),
    inlinable(pageScript, 'the page\'s script', '</script'),
  ];
  const hashes = scripts.map((text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`).join(' ');
  return {
    hashes,
    page: fill(read(join(here, html)), {
      DOCUMENT_START,
      TIMELINE,
      SCRIPT_HASHES: hashes,
      STYLES: [
        `<!-- uPlot ${uplotVersion}, MIT License, ${copyright} -->`,
        styleSheet(read(join(uplot, 'dist', 'uPlot.min.css')), 'uPlot.min.css'),
        ...styles.map((file) => styleSheet(read(join(here, file)), file)),
      ].join('\n'),
      SCRIPTS: `${scripts.map((text) => `<script>${text}</script>`).join('\n')}\n</body>\n</html>`,
    }),
  };
}

const run = build('page.html', script([
  'The page of a simhost run. The data block holds the run\'s objects exactly',
  'as `simhost run --json` prints them, as one array. Texts from the run',
  '(plug-in texts, names, paths) only ever go into the page as text, never',
  'as markup.',
], 'page.js'), ['page.css']);
const page = run.page;
const [head, tail, ...rest] = page.split(marker);
if (tail === undefined || rest.length) fail(`page.html must hold ${marker} exactly once`);

writeFileSync(opts.html, page);
writeFileSync(opts.header, `// Generated by simhost/report_page/build.mjs from page.html, page.css,
// page.js and uPlot ${uplotVersion}; edit those, not this.
#pragma once

namespace report_page_template {

// The page up to the run's data (a JSON array) and after it.
inline constexpr char kHead[] =
${cxxLiteral(head)};

inline constexpr char kTail[] =
${cxxLiteral(tail)};

}  // namespace report_page_template
`);

// The live page talks to the server it came from, and to nothing else.
const live = build('live.html', script([
  'The page of simhost live: it draws what the server\'s feed tells of the',
  'flight and sends the person\'s changes back. Texts from the flight only',
  'ever go into the page as text, never as markup.',
], 'live.js'), ['page.css', 'live.css']);
const policy = `default-src 'none'; script-src ${live.hashes}; style-src 'unsafe-inline'; img-src data:; connect-src 'self'`;
if (!live.page.includes(policy)) fail('live.html must state the policy the server sends');
writeFileSync(opts['live-html'], live.page);
writeFileSync(opts['live-header'], `// Generated by simhost/report_page/build.mjs from live.html, live.css,
// live.js, the run page's parts and uPlot ${uplotVersion}; edit those, not this.
#pragma once

namespace live_page_template {

// The page, whole.
inline constexpr char kPage[] =
${cxxLiteral(live.page)};

// Its content security policy, which the server also sends.
inline constexpr char kPolicy[] = "${policy}";

}  // namespace live_page_template
`);
