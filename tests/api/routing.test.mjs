import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { startServer } from './server.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });

test('/api/info answers for GET and POST with the token', async () => {
  for (const method of ['GET', 'POST']) {
    const res = await s.api('/api/info', { method });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'application/json');
    const text = await res.text();
    assert.ok(text.endsWith('}\n'));
    // The recognition languages are those installed on this machine.
    const { ocrLanguages, ...rest } = JSON.parse(text);
    assert.deepEqual(rest, { outDir: s.outDir, home: homedir(), version: '1.0.1', officeMissing: '' });
    assert.ok(ocrLanguages.includes('eng') && !ocrLanguages.includes('osd'), JSON.stringify(ocrLanguages));
    assert.deepEqual(ocrLanguages, [...ocrLanguages].sort());
  }
});

test('calls without the exact token are refused', async () => {
  const cases = [
    ['missing', {}, '/api/info'],
    ['upper case', { 'X-Token': s.token.toUpperCase() }, '/api/info'],
    ['query only', {}, `/api/info?t=${s.token}`],
    ['prefix', { 'X-Token': s.token.slice(0, 31) }, '/api/info'],
  ];
  for (const [name, headers, path] of cases) {
    const res = await fetch(s.base + path, { headers });
    assert.equal(res.status, 403, name);
    assert.equal(res.headers.get('content-type'), 'text/plain; charset=utf-8', name);
    assert.equal(res.headers.get('x-content-type-options'), 'nosniff', name);
    assert.equal(await res.text(), 'forbidden\n', name);
  }
});

test('header name in lower case is accepted', async () => {
  const res = await fetch(s.base + '/api/info', { headers: { 'x-token': s.token } });
  assert.equal(res.status, 200);
});

test('static files: page without token, no-store everywhere, module type', async () => {
  const page = await fetch(s.base + '/');
  assert.equal(page.status, 200);
  assert.equal(page.headers.get('cache-control'), 'no-store');
  assert.match(page.headers.get('content-type'), /^text\/html/);
  assert.match(await page.text(), /<html/);

  for (const f of ['/vendor/pdf.worker.min.mjs', '/vendor/pdf.min.mjs']) {
    const res = await fetch(s.base + f);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'text/javascript');
    await res.arrayBuffer();
  }
  for (const f of ['/app.js', '/app.css', '/logo.svg']) {
    const res = await fetch(s.base + f);
    assert.equal(res.status, 200, f);
    await res.arrayBuffer();
  }

  const slash = await s.api('/api/info/');
  assert.equal(slash.status, 404);
  assert.equal(slash.headers.get('cache-control'), 'no-store');

  const missing = await fetch(s.base + '/nothing-here.js');
  assert.equal(missing.status, 404);
  assert.equal(missing.headers.get('cache-control'), 'no-store');

  const index = await fetch(s.base + '/index.html', { redirect: 'manual' });
  assert.equal(index.status, 301);
});

// Sends raw bytes on a fresh connection, one part after another as a
// keep-alive client would, and returns what came back.
function raw(parts, { wait = 1500 } = {}) {
  const { port } = new URL(s.base);
  return new Promise((resolve) => {
    const sock = net.connect(Number(port), '127.0.0.1');
    let got = '';
    sock.on('data', (d) => { got += d; });
    sock.on('error', () => {});
    sock.on('close', () => resolve(got));
    [parts].flat().forEach((p, i) => setTimeout(() => sock.write(p), i * 200));
    setTimeout(() => sock.destroy(), wait);
  });
}

test('bad requests are answered or closed and serving goes on', async () => {
  await raw('GARBAGE\r\n\r\n');
  await raw(`GET /api/info HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\nX-Big: ${'a'.repeat(20000)}\r\n\r\n`);
  await raw(`GET /api/info HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\nContent-Length: 5\r\n\r\nhello`);
  // A body the handler never reads must not be taken for the next request;
  // a refused request ends its connection.
  const two = await raw([
    `POST /api/info HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\nContent-Length: 19\r\n\r\nGET /x HTTP/1.1\r\n\r\n`,
    `GET /api/info HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\n\r\n`,
    `POST /api/info HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: nope\r\nContent-Length: 3\r\n\r\nabc`]);
  assert.deepEqual(two.match(/HTTP\/1\.1 \d+/g), ['HTTP/1.1 200', 'HTTP/1.1 200', 'HTTP/1.1 403']);
  // A client that never finishes its headers holds only its own connection.
  const slow = net.connect(Number(new URL(s.base).port), '127.0.0.1');
  slow.on('error', () => {});
  slow.write(`GET /api/info HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\n`);
  const res = await s.api('/api/info');
  assert.equal(res.status, 200);
  slow.destroy();
});

test('a form body that a token-bearing request leaves unread is drained; one without the token is never read', async () => {
  const form = '--b\r\nContent-Disposition: form-data; name="files"; filename="a.pdf"\r\n\r\n%PDF-1.4\r\n--b--\r\n';
  const host = new URL(s.base).host;
  const post = (path, token) => `POST ${path} HTTP/1.1\r\nHost: ${host}\r\n${token ? `X-Token: ${token}\r\n` : ''}` +
    `Content-Type: multipart/form-data; boundary=b\r\nContent-Length: ${form.length}\r\n\r\n${form}`;
  // The refused one comes last each time: its connection ends without
  // reading, so nothing after it is answered.
  const cases = [
    ['wrong token', [post('/api/info', s.token), post('/api/info', 'nope'), post('/api/info', s.token)], ['200', '403'], /\r\n\r\nforbidden\n$/],
    ['unknown path', [post('/api/info', s.token), post('/nothing', ''), post('/api/info', s.token)], ['200', '404'], /\r\n\r\n404 page not found\n$/],
  ];
  for (const [name, parts, statuses, last] of cases) {
    const got = await raw(parts);
    assert.deepEqual(got.match(/HTTP\/1\.1 \d+/g), statuses.map((c) => `HTTP/1.1 ${c}`), name);
    assert.match(got, last, name);
  }
});

test('the page files go out as stored, uncompressed', async () => {
  for (const [path, file] of [['/vendor/pdf.min.mjs', 'node_modules/pdfjs-dist/build/pdf.min.mjs'], ['/app.css', 'ui/app.css'], ['/', 'ui/index.html']]) {
    const res = await fetch(s.base + path, { headers: { 'Accept-Encoding': 'br, gzip' } });
    assert.equal(res.headers.get('content-encoding'), null, path);
    assert.equal(res.headers.get('cache-control'), 'no-store', path);
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), readFileSync(file), path);
  }
});
