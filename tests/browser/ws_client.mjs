// A WebSocket client over a raw socket, for the tests that must send what a
// browser never would (any Host, two Origins, nothing read at all): the
// upgrade request with exactly the headers given, text messages out
// (masked, as a client's must be), and text and close frames in.
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';

export class RawSocket {
  // Resolves once connected to 127.0.0.1:port.
  static open(port) {
    return new Promise((resolve, reject) => {
      const s = connect({ host: '127.0.0.1', port }, () => resolve(new RawSocket(s)));
      s.once('error', reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.data = Buffer.alloc(0);
    this.closed = false;
    this.waiters = [];
    socket.on('data', (d) => {
      this.data = Buffer.concat([this.data, d]);
      this.wake();
    });
    socket.on('close', () => {
      this.closed = true;
      this.wake();
    });
    socket.on('error', () => {});
  }

  wake() {
    const w = this.waiters;
    this.waiters = [];
    for (const f of w) f();
  }

  write(bytes) {
    return new Promise((resolve) => {
      if (this.closed || this.socket.destroyed) return resolve(false);
      return this.socket.write(bytes, (err) => resolve(!err));
    });
  }

  // Waits until `ready(data)` gives something, the socket closes or `ms` pass.
  until(ready, ms = 10_000) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => resolve(undefined), ms);
      const look = () => {
        const got = ready(this.data);
        if (got !== undefined || this.closed) {
          clearTimeout(timer);
          resolve(got);
        } else {
          this.waiters.push(look);
        }
      };
      look();
    });
  }

  // An HTTP answer's status and body, once it is whole (the server closes after it).
  async answer(ms) {
    await this.until(() => undefined, ms);
    const text = this.data.toString('utf8');
    const m = /^HTTP\/1\.1 (\d+)/.exec(text);
    return { status: m ? Number(m[1]) : 0, body: text.slice(text.indexOf('\r\n\r\n') + 4), closed: this.closed };
  }

  destroy() {
    this.socket.destroy();
  }
}

// An upgrade to a WebSocket with these headers (Host and all, as given):
// the status, and a WebSocket if it was 101.
export async function upgrade(port, path, headers) {
  const s = await RawSocket.open(port);
  const key = randomBytes(16).toString('base64');
  const lines = [`GET ${path} HTTP/1.1`, 'Upgrade: websocket', 'Connection: Upgrade', `Sec-WebSocket-Key: ${key}`,
    'Sec-WebSocket-Version: 13', ...headers.map(([k, v]) => `${k}: ${v}`), '', ''];
  await s.write(lines.join('\r\n'));
  const head = await s.until((d) => {
    const end = d.indexOf('\r\n\r\n');
    return end < 0 ? undefined : end;
  });
  if (head === undefined) return { status: 0, body: '' };
  const text = s.data.subarray(0, head).toString('utf8');
  const status = Number(/^HTTP\/1\.1 (\d+)/.exec(text)?.[1] ?? 0);
  s.data = s.data.subarray(head + 4);
  if (status !== 101) {
    await s.until(() => undefined);
    return { status, body: s.data.toString('utf8') };
  }
  return { status, ws: new WebSocketClient(s) };
}

export class WebSocketClient {
  constructor(raw) {
    this.raw = raw;
    this.took = 0;  // messages had, told to the server as the page does
  }

  // One text message, masked.
  send(text) {
    const payload = Buffer.from(text, 'utf8');
    const n = payload.length;
    const head = n < 126 ? Buffer.from([0x81, 0x80 | n])
      : n < 65536 ? Buffer.from([0x81, 0x80 | 126, n >> 8, n & 255])
        : Buffer.concat([Buffer.from([0x81, 0x80 | 127, 0, 0, 0, 0]), Buffer.from([(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255])]);
    const mask = randomBytes(4);
    const masked = Buffer.alloc(n);
    for (let i = 0; i < n; ++i) masked[i] = payload[i] ^ mask[i & 3];
    return this.raw.write(Buffer.concat([head, mask, masked]));
  }

  // The next message from the server, its fragments joined: {text}, or
  // {close, code, reason} for a close; pings are answered. Undefined if
  // none comes.
  async next(ms = 10_000) {
    let text = '';  // a message's fragments so far
    for (;;) {
      const frame = await this.raw.until((d) => {
        if (d.length < 2) return undefined;
        let n = d[1] & 127;
        let at = 2;
        if (n === 126) {
          if (d.length < 4) return undefined;
          n = d.readUInt16BE(2);
          at = 4;
        } else if (n === 127) {
          if (d.length < 10) return undefined;
          n = Number(d.readBigUInt64BE(2));
          at = 10;
        }
        if (d.length < at + n) return undefined;
        return { op: d[0] & 15, fin: (d[0] & 0x80) !== 0, payload: d.subarray(at, at + n), size: at + n };
      }, ms);
      if (!frame) return this.raw.closed ? { close: true, code: 1006, reason: '' } : undefined;
      this.raw.data = this.raw.data.subarray(frame.size);
      if (frame.op === 9) {
        await this.raw.write(Buffer.concat([Buffer.from([0x8a, 0x80 | frame.payload.length]), Buffer.alloc(4), frame.payload]));
        continue;
      }
      if (frame.op === 8)
        return { close: true, code: frame.payload.length >= 2 ? frame.payload.readUInt16BE(0) : 1005, reason: frame.payload.subarray(2).toString('utf8') };
      if (frame.op === 1 || frame.op === 0) {
        text += frame.payload.toString('utf8');
        if (frame.fin) {
          await this.send(`{"took":${++this.took}}`);
          return { text };
        }
      }
    }
  }

  // The next message's lines as JSON objects; undefined at a close.
  async lines(ms) {
    const m = await this.next(ms);
    if (!m || m.close) return undefined;
    return m.text.split('\n').filter((l) => l).map((l) => JSON.parse(l));
  }

  // The answer to one ask, skipping the feed's messages.
  async ask(body, number) {
    await this.send(JSON.stringify({ ask: number, ...body }));
    for (;;) {
      const lines = await this.lines();
      if (!lines) return undefined;
      const a = lines.find((o) => o.answer === number);
      if (a) return a;
    }
  }

  destroy() {
    this.raw.destroy();
  }
}
