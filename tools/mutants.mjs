// make mutants: each one-line mutant of tests/mutants/catalogue.txt applied
// in a scratch copy of the working tree, built natively, and the tests that
// can catch it run; a mutant no test catches survived. The scratch copy is
// made once (build/mutants/src, with its own build directory, so that each
// mutant rebuilds only what it touched) and set back to the working tree's
// bytes before each mutant. A mutant of the Win32 code names the win32
// preset: it is built for Win32 and its tests run under Wine. Prints mutant | killed by | survived | time, the
// count and the time; exits 1 if one survived that the catalogue does not
// argue equivalent, or if a mutant does not apply, does not build, or its
// tests fail unmutated.
//
//   node tools/mutants.mjs [--jobs N] [--only id,id] [--catalogue FILE] [--scratch DIR]
//   node tools/mutants.mjs --applies [--catalogue FILE]
//
// --applies only reads the catalogue and the working tree, and fails if a
// mutant's file is gone or its line is not found exactly once: a change
// that moves a line a mutant names must fail make test, not the next
// make mutants.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const catalogueFile = path.resolve(option('--catalogue', path.join(root, 'tests/mutants/catalogue.txt')));
const scratch = path.resolve(option('--scratch', path.join(root, 'build/mutants')));
const jobs = option('--jobs', '4');
const only = option('--only', '') ? option('--only', '').split(',') : [];
const src = path.join(scratch, 'src');
const BuildDir = (preset) => path.join(src, 'build', preset);

// Blocks of "key value" lines, one block per mutant, "#" lines aside:
//   mutant ID          what it is called
//   file PATH          the file, from the top of the repository
//   from TEXT          the one line's text, found exactly once
//   to TEXT            what it becomes
//   tests REGEX        the ctest names that can catch it
//   preset NAME        native (the default) or win32
//   equivalent WHY     only for a mutant no test can catch, and why
function ReadCatalogue(file) {
  const mutants = [];
  let current = null;
  fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    if (line.startsWith('#') || line.trim() === '') return;
    const space = line.indexOf(' ');
    const key = space < 0 ? line : line.slice(0, space), value = space < 0 ? '' : line.slice(space + 1);
    if (key === 'mutant') mutants.push((current = { id: value, line: i + 1 }));
    else if (!current) throw new Error(`${file}:${i + 1}: "${key}" before any mutant`);
    else if (['file', 'from', 'to', 'tests', 'equivalent', 'preset'].includes(key)) current[key] = value;
    else throw new Error(`${file}:${i + 1}: unknown key "${key}"`);
  });
  for (const m of mutants)
    for (const key of ['file', 'from', 'to', 'tests'])
      if (m[key] === undefined) throw new Error(`${file}:${m.line}: mutant ${m.id} has no "${key}"`);
  for (const m of mutants) m.preset ??= 'native';
  return mutants;
}

function Run(command, argv, options = {}) {
  const r = spawnSync(command, argv, { encoding: 'utf8', maxBuffer: 1 << 28, ...options });
  return { status: r.status ?? 1, output: (r.stdout ?? '') + (r.stderr ?? '') };
}

// The working tree's files, tracked and new, as git lists them, read once:
// edits made while the mutants run do not reach them.
function SourceFiles() {
  const r = Run('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'], { cwd: root });
  if (r.status !== 0) throw new Error('git ls-files: ' + r.output);
  const files = new Map();
  for (const f of r.output.split('\0')) {
    const from = path.join(root, f);
    if (f && fs.existsSync(from) && fs.statSync(from).isFile())
      files.set(f, { bytes: fs.readFileSync(from), mode: fs.statSync(from).mode });
  }
  return files;
}

// Writes only the files whose bytes differ, so that the build sees those alone as changed.
function Sync(files) {
  for (const [f, { bytes, mode }] of files) {
    const to = path.join(src, f);
    if (fs.existsSync(to) && fs.readFileSync(to).equals(bytes)) continue;
    fs.mkdirSync(path.dirname(to), { recursive: true });
    fs.writeFileSync(to, bytes);
    fs.chmodSync(to, mode);
  }
}

const env = {
  ...process.env,
  CMAKE_CXX_COMPILER_LAUNCHER: process.env.CMAKE_CXX_COMPILER_LAUNCHER ?? 'ccache',
  CMAKE_C_COMPILER_LAUNCHER: process.env.CMAKE_C_COMPILER_LAUNCHER ?? 'ccache',
  CCACHE_BASEDIR: src,
  CCACHE_NOHASHDIR: '1',
};

function Build(preset) {
  return Run('cmake', ['--build', BuildDir(preset), '-j', jobs], { env });
}

// Runs the tests; returns the names of those that failed (null: none matched).
function Tests(preset, regex) {
  const build = BuildDir(preset);
  const listed = Run('ctest', ['--test-dir', build, '-N', '-R', regex], { env });
  const count = Number((listed.output.match(/Total Tests: (\d+)/) || [0, 0])[1]);
  if (count === 0) return null;
  const r = Run('ctest', ['--test-dir', build, '-R', regex, '-j', jobs, '--timeout', '300'], { env });
  const failed = [];
  const at = r.output.indexOf('The following tests FAILED:');
  if (at >= 0)
    for (const line of r.output.slice(at).split('\n').slice(1)) {
      const m = line.match(/^\s*\d+ - (\S+)/);
      if (m) failed.push(m[1]);
    }
  if (r.status !== 0 && failed.length === 0) failed.push('(ctest exited ' + r.status + ')');
  return failed;
}

function Apply(m) {
  const file = path.join(src, m.file);
  if (!fs.existsSync(file)) return `no file ${m.file}`;
  const text = fs.readFileSync(file, 'utf8');
  const { first, error } = Located(m, text);
  if (error) return error;
  fs.writeFileSync(file, text.slice(0, first) + m.to + text.slice(first + m.from.length));
  return '';
}

// The one line a mutant names in `text`, found exactly once, or why not.
function Located(m, text) {
  const first = text.indexOf(m.from);
  if (first < 0 || text.indexOf(m.from, first + 1) >= 0) return { error: `its text is not found once in ${m.file}` };
  return { first };
}

if (args.includes('--applies')) {
  const errors = [];
  const catalogue = ReadCatalogue(catalogueFile);
  for (const m of catalogue) {
    const file = path.join(root, m.file);
    const where = fs.existsSync(file) ? Located(m, fs.readFileSync(file, 'utf8')) : { error: `no file ${m.file}` };
    if (where.error) errors.push(`mutant ${m.id}: ${where.error}`);
  }
  for (const e of errors) console.log(e);
  console.log(`${catalogue.length} mutants, ${errors.length} that do not apply`);
  process.exit(errors.length ? 1 : 0);
}

const started = Date.now();
let mutants = ReadCatalogue(catalogueFile);
if (only.length) mutants = mutants.filter((m) => only.includes(m.id));
const files = SourceFiles();
fs.mkdirSync(src, { recursive: true });
Sync(files);
console.log(`== ${mutants.length} mutants, scratch copy ${src}`);
const presets = [...new Set(mutants.map((m) => m.preset))];
for (const preset of presets) {
  let r = Run('cmake', ['--preset', preset], { cwd: src, env });
  if (r.status === 0) r = Build(preset);
  if (r.status !== 0) {
    console.log(r.output.slice(-4000));
    console.log(`the scratch copy does not build unmutated (${preset})`);
    process.exit(1);
  }
}
// Every mutant's tests must exist and pass unmutated, or its verdict means nothing.
const problems = [];
const suites = [...new Set(mutants.map((m) => m.preset + '\t' + m.tests))];
for (const suite of suites) {
  const [preset, regex] = suite.split('\t');
  const failed = Tests(preset, regex);
  if (failed === null) problems.push(`${preset} tests "${regex}": none matches`);
  else if (failed.length) problems.push(`${preset} tests "${regex}" fail unmutated: ${failed.join(', ')}`);
}
if (problems.length) {
  for (const p of problems) console.log(p);
  process.exit(1);
}

const rows = [];
for (const m of mutants) {
  const t0 = Date.now();
  Sync(files);
  let killedBy = '', survived = '', note = '';
  const applied = Apply(m);
  if (applied) note = applied;
  else if (Build(m.preset).status !== 0) note = 'did not build';
  else {
    const failed = Tests(m.preset, m.tests);
    if (failed.length) killedBy = failed[0] + (failed.length > 1 ? ` (+${failed.length - 1} more)` : '');
    else survived = m.equivalent ? 'equivalent: ' + m.equivalent : 'SURVIVED';
  }
  const seconds = ((Date.now() - t0) / 1000).toFixed(0);
  rows.push({ id: m.id + (m.preset === 'native' ? '' : ` (${m.preset})`), killedBy: note ? 'ERROR: ' + note : killedBy, survived, seconds });
  console.log(`  ${m.id}: ${note || killedBy || survived} (${seconds} s)`);
}
Sync(files);  // the scratch copy back as the working tree has it
for (const preset of presets) Build(preset);

console.log('\n| mutant | killed by | survived | time |\n|---|---|---|---|');
for (const row of rows) console.log(`| ${row.id} | ${row.killedBy} | ${row.survived} | ${row.seconds} s |`);
const killed = rows.filter((row) => row.killedBy && !row.killedBy.startsWith('ERROR')).length;
const equivalent = rows.filter((row) => row.survived.startsWith('equivalent')).length;
const bad = rows.length - killed - equivalent;
const minutes = ((Date.now() - started) / 60000).toFixed(1);
console.log(`\n${rows.length} mutants: ${killed} killed, ${equivalent} equivalent, ${bad} survived or in error; ${minutes} min`);
process.exit(bad ? 1 : 0);
