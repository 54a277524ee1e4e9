// The server against hostile and careless clients on the network side:
// ranges past a file, foreign Host names, idle and trickling sockets,
// pipelined and bodiless requests, refusals with huge bodies. Traffic goes
// to 127.0.0.1 only, and every wait is bounded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServer } from '../api/server.mjs';

let s;
let port;
let host;
before(async () => {
  s = await startServer();
  port = Number(new URL(s.base).port);
  host = `127.0.0.1:${port}`;
});
after(async () => { await s.stop(); });

// Sends raw bytes and collects what comes back until done(text) holds, the
// server closes the connection, or limitMs passes.
function exchange(bytes, { done = () => false, limitMs = 3000 } = {}) {
  return new Promise((resolve) => {
    const started = Date.now();
    const sock = net.connect(port, '127.0.0.1');
    let text = '';
    let closed = false;
    const finish = () => {
      clearTimeout(timer);
      sock.destroy();
      resolve({ text, closed, ms: Date.now() - started });
    };
    const timer = setTimeout(finish, limitMs);
    sock.on('connect', () => sock.write(bytes));
    sock.on('data', (d) => {
      text += d.toString('latin1');
      if (done(text)) finish();
    });
    sock.on('error', () => {});
    sock.on('close', () => { closed = true; finish(); });
  });
}

// A request on a connection of its own through node's client, which can
// send any Host or none.
function withHost(path, hostHeader, headers = {}, limitMs = 3000) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    if (hostHeader !== null) h.Host = hostHeader;
    const req = http.request({ host: '127.0.0.1', port, path, headers: h, setHost: false, agent: false }, (res) => {
      let body = '';
      res.setEncoding('latin1');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.setTimeout(limitMs, () => req.destroy(new Error(`no answer in ${limitMs} ms`)));
    req.on('error', reject);
    req.end();
  });
}

// The liveness check every crowding case ends with: a new connection, as a
// page that opens one would, answered in time.
async function infoWithin(ms) {
  const res = await withHost('/api/info', host, { 'X-Token': s.token }, ms);
  assert.equal(res.status, 200);
  assert.equal(JSON.parse(res.body).outDir, s.outDir);
}

function openSockets(count) {
  return Promise.all(Array.from({ length: count }, () => new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1', () => resolve(sock));
    sock.on('error', reject);
  })));
}

test('a Range header never brings back bytes beyond the file', async () => {
  const logo = readFileSync('ui/logo.svg');
  const ranges = ['bytes=29900-29999', 'bytes=0-3000000', `bytes=${logo.length - 10}-${logo.length + 500}`,
    'bytes=-100000', 'bytes=0-0,700-900000', 'bytes=5-'];
  for (const range of ranges) {
    const res = await fetch(`${s.base}/logo.svg`, { headers: { Range: range } });
    const body = Buffer.from(await res.arrayBuffer());
    assert.equal(res.status, 200, range);
    assert.equal(res.headers.get('content-length'), String(logo.length), range);
    assert.deepEqual(body, logo, range);
  }
});

test('only requests naming this server in Host are answered', async () => {
  const cases = [
    ['foreign name', 'evil.example', 403],
    ['foreign name with our port', `evil.example:${port}`, 403],
    ['missing', null, 403],
    ['no port', '127.0.0.1', 403],
    ['another port', `127.0.0.1:${port + 1}`, 403],
    ['localhost', `localhost:${port}`, 200],
    ['loopback address', `127.0.0.1:${port}`, 200],
  ];
  for (const [name, hostHeader, status] of cases) {
    for (const [path, headers] of [['/', {}], ['/api/info', { 'X-Token': s.token }]]) {
      const res = await withHost(path, hostHeader, headers);
      assert.equal(res.status, status, `${name} ${path}`);
      if (status === 403) {
        assert.equal(res.body, 'forbidden\n', `${name} ${path}`);
        assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8', `${name} ${path}`);
      }
    }
  }
});

test('every reply carries nosniff, no-store, the content policy and no referrer', async () => {
  const cases = [
    ['page', () => withHost('/', host)],
    ['page file', () => withHost('/logo.svg', host)],
    ['api', () => withHost('/api/info', host, { 'X-Token': s.token })],
    ['no token', () => withHost('/api/info', host)],
    ['not found', () => withHost('/nothing-here', host)],
    ['foreign Host', () => withHost('/', 'evil.example')],
    ['malformed request line', async () => {
      const r = await exchange('GET\r\n\r\n', { done: (t) => t.includes('\r\n\r\n') });
      const [head] = r.text.split('\r\n\r\n');
      const headers = Object.fromEntries(head.split('\r\n').slice(1).map((l) => {
        const i = l.indexOf(':');
        return [l.slice(0, i).toLowerCase(), l.slice(i + 1).trim()];
      }));
      return { status: Number(head.split(' ')[1]), headers };
    }],
  ];
  for (const [name, send] of cases) {
    const res = await send();
    assert.ok(res.status > 0, name);
    assert.equal(res.headers['x-content-type-options'], 'nosniff', name);
    assert.equal(res.headers['cache-control'], 'no-store', name);
    assert.equal(res.headers['content-security-policy'], "default-src 'self'; frame-ancestors 'none'", name);
    assert.equal(res.headers['referrer-policy'], 'no-referrer', name);
  }
});

test('a POST without Content-Length or chunks has an empty body', async () => {
  const r = await exchange(`POST /api/info HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${s.token}\r\n\r\n`,
    { done: (t) => /\r\n\r\n.*\n$/s.test(t) });
  assert.match(r.text, /^HTTP\/1\.1 200 /);
  assert.ok(r.ms < 2000, `answered after ${r.ms} ms`);
});

test('requests pipelined in one write each get their answer', async () => {
  const one = `GET /api/info HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${s.token}\r\n\r\n`;
  const count = (t) => (t.match(/HTTP\/1\.1 200 /g) || []).length;
  const r = await exchange(one.repeat(3) + `POST /api/info HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${s.token}\r\nContent-Length: 2\r\n\r\n{}` + one,
    { done: (t) => count(t) === 5 && t.endsWith('\n') });
  assert.equal(count(r.text), 5, r.text);
  assert.equal(r.closed, false);
});

test('a refused request with a huge declared body is answered and its connection closed', async () => {
  const body = 'x'.repeat(64 * 1024);
  const cases = [
    ['no token', host, ''],
    ['foreign Host', 'evil.example', `X-Token: ${s.token}\r\n`],
  ];
  for (const [name, hostHeader, extra] of cases) {
    const r = await exchange(`POST /api/merge HTTP/1.1\r\nHost: ${hostHeader}\r\n${extra}Content-Length: 100000000000\r\n\r\n${body}`);
    assert.match(r.text, /^HTTP\/1\.1 403 /, name);
    assert.ok(r.text.endsWith('forbidden\n'), name);
    assert.equal(r.closed, true, `${name}: still open after ${r.ms} ms`);
  }
});

test('a head that never ends is cut off at its size limit', async () => {
  const r = await exchange(`GET / HTTP/1.1\r\nHost: ${host}\r\nX-Pad: ${'a'.repeat(200 * 1024)}`);
  assert.equal(r.closed, true);
  assert.equal(r.text, '');
  await infoWithin(1000);
});

test('1,000 idle connections leave the server answering within 1 s', async () => {
  const idle = await openSockets(1000);
  try {
    await sleep(200);
    await infoWithin(1000);
  } finally {
    for (const sock of idle) sock.destroy();
  }
});

test('100 connections trickling a byte a second leave the server answering within 1 s', async () => {
  const slow = await openSockets(100);
  const head = `GET / HTTP/1.1\r\nHost: ${host}\r\n`;
  try {
    for (let i = 0; i < 3; i++) {
      for (const sock of slow) if (!sock.destroyed) sock.write(head[i]);
      await sleep(1000);
    }
    await infoWithin(1000);
  } finally {
    for (const sock of slow) sock.destroy();
  }
});

// Without the token a body is never read: a request that announces one is
// answered from its head and its connection closed, so that no number of
// slow senders holds the workers.
test('100 connections trickling a huge body without the token leave the server answering within 1 s', async () => {
  const cases = [
    ['page', 'POST /'],
    ['unknown path', 'POST /nothing-here'],
    ['unknown API path', 'POST /api/nothing-here'],
    ['API without the token', 'POST /api/merge'],
    ['GET with a body', 'GET /'],
    ['chunked body', 'PUT /logo.svg', 'Transfer-Encoding: chunked\r\n'],
    ['method that has no handler', 'TRACE /'],
  ];
  for (const [name, line, framing = 'Content-Length: 1000000000\r\n'] of cases) {
    const slow = await openSockets(100);
    const answered = slow.map((sock) => new Promise((resolve) => {
      let text = '';
      sock.on('data', (d) => { text += d.toString('latin1'); });
      sock.on('close', () => resolve(text));
    }));
    try {
      for (const sock of slow) sock.write(`${line} HTTP/1.1\r\nHost: ${host}\r\n${framing}\r\nx`);
      await sleep(300);
      for (const sock of slow) if (!sock.destroyed) sock.write('x');
      await infoWithin(1000);
      const replies = await Promise.race([Promise.all(answered), sleep(3000).then(() => null)]);
      assert.ok(replies, `${name}: connections still open after 3 s`);
      for (const text of replies) assert.match(text, /^HTTP\/1\.1 \d{3} [^]*\r\nConnection: close\r\n/i, name);
    } finally {
      for (const sock of slow) sock.destroy();
    }
  }
});
