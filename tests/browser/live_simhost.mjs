// simhost live as the browser tests start it: the process, the URL it
// prints, and its end. Under Wine the command is tools/wine-run.sh with
// simhost.exe, and paths are handed over as Unix paths, which simhost.exe
// turns into Wine's.
import { spawn, spawnSync } from 'node:child_process';

export class Live {
  // `command`: [program, ...arguments before "live"].
  static async start(command, args) {
    const [program, ...before] = command;
    const child = spawn(program, [...before, 'live', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    const live = new Live(child);
    live.url = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`simhost live printed no URL in 60 s:\n${live.stdout}${live.stderr}`)), 60_000);
      child.stdout.on('data', () => {
        const m = /open (http:\/\/\S+)/.exec(live.stdout);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
      child.on('exit', (code) => reject(new Error(`simhost live ended (${code}) before it printed a URL:\n${live.stdout}${live.stderr}`)));
    });
    const u = new URL(live.url);
    live.port = Number(u.port);
    live.token = u.searchParams.get('token');
    return live;
  }

  constructor(child) {
    this.child = child;
    this.stdout = '';
    this.stderr = '';
    child.stdout.on('data', (d) => { this.stdout += d; });
    child.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  }

  // Ctrl+C (Wine passes SIGINT on as Ctrl+C), and how it ended.
  async stop() {
    this.child.kill('SIGINT');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 30_000);
    const end = await this.exited;
    clearTimeout(timer);
    return end;
  }
}

// Runs simhost (not live) to its end: its exit code and standard output.
export function simhostRun(command, args) {
  const [program, ...before] = command;
  const r = spawnSync(program, [...before, ...args], { encoding: 'utf8', maxBuffer: 1 << 28 });
  return { status: r.status, stdout: r.stdout.replace(/\r\n/g, '\n'), stderr: r.stderr };
}

// The command line's words for a simhost: --simhost BIN, and --wine SCRIPT before it.
export function simhostCommand(opts) {
  return opts.wine ? [opts.wine, opts.simhost] : [opts.simhost];
}
