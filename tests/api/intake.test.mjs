import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startServer } from './server.mjs';
import { rawForm, formType, boundary, upload } from './form.mjs';
import { makePDF } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });

const tooLarge = 'these files are too large to convert in one go (limit 1.0 GB). Try fewer or smaller files';
const limit = 1073741824;

// Writes head and filler bytes up to total body bytes on one connection,
// then, once the reply came, tail, as a keep-alive client does (a request
// glued to the end of a refused body need not be served);
// resolves with everything that came back.
function sendRaw(head, total, tail = '') {
  const { port } = new URL(s.base);
  return new Promise((resolve) => {
    const sock = net.connect(Number(port), '127.0.0.1');
    let got = '';
    sock.on('data', (d) => {
      got += d;
      const replies = (got.match(/HTTP\/1\.1 /g) || []).length;
      if (replies === 1 && tail) { sock.write(tail); tail = ''; }
      if (replies >= 2) sock.destroy();
    });
    sock.on('error', () => {});
    const timer = setTimeout(() => sock.destroy(), total > 0 ? 30000 : 1500);
    sock.on('close', () => { clearTimeout(timer); resolve(got); });
    const chunk = Buffer.alloc(1 << 20, 'x');
    let left = total;
    const pump = () => {
      while (left > 0) {
        const n = Math.min(left, chunk.length);
        left -= n;
        if (!sock.write(n === chunk.length ? chunk : chunk.subarray(0, n))) return sock.once('drain', pump);
      }
    };
    sock.write(head);
    pump();
  });
}

test('bodies that are not forms are refused', async () => {
  const cases = [
    [{ method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } }, "request Content-Type isn't multipart/form-data"],
    [{ method: 'GET' }, "request Content-Type isn't multipart/form-data"],
    [{ method: 'POST', body: 'x', headers: { 'Content-Type': 'multipart/form-data' } }, 'no multipart boundary param in Content-Type'],
    [{ method: 'POST', body: rawForm(Array.from({ length: 1001 }, () => ({ name: 'f', data: 'v' }))), headers: { 'Content-Type': formType } },
      'multipart: message too large'],
    [{ method: 'POST', body: rawForm([{ name: 'outDir', data: '/tmp' }, { name: 'files', data: 'a value' }]), headers: { 'Content-Type': formType } },
      'no files received'],
  ];
  for (const [opts, message] of cases) {
    const res = await s.api('/api/merge', opts);
    assert.equal(res.status, 400, message);
    assert.deepEqual(await res.json(), { error: message });
  }
  assert.deepEqual(s.leftovers(), []);
});

test('a body over 1 GiB is refused and the connection stays in step', async () => {
  // Announced by Content-Length: refused before anything is stored; the body
  // is read to its end, so the next request on the connection is answered.
  const head = `POST /api/merge HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\nContent-Type: ${formType}\r\n` +
    `Content-Length: ${limit + 1}\r\n\r\n`;
  const got = await sendRaw(head, limit + 1, `GET /api/info HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\n\r\n`);
  assert.deepEqual(got.match(/HTTP\/1\.1 \d+/g), ['HTTP/1.1 400', 'HTTP/1.1 200']);
  assert.ok(got.includes(JSON.stringify({ error: tooLarge })));

  // Sent in chunks without a length: counted while it streams.
  let sent = 0;
  const opening = Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="other"; filename="big.bin"\r\n\r\n`);
  const filler = Buffer.alloc(1 << 20, 'y');
  const body = new ReadableStream({
    pull(controller) {
      if (sent === 0) { controller.enqueue(opening); sent += opening.length; return; }
      if (sent > limit + filler.length) { controller.enqueue(Buffer.from(`\r\n--${boundary}--\r\n`)); controller.close(); return; }
      controller.enqueue(filler);
      sent += filler.length;
    },
  });
  const res = await s.api('/api/merge', { method: 'POST', body, duplex: 'half', headers: { 'Content-Type': formType } });
  assert.equal(res.status, 400);
  assert.deepEqual(await res.json(), { error: tooLarge });
  assert.deepEqual(s.leftovers(), []);
});

test('a body cut off mid-upload leaves nothing behind', async () => {
  const part = Buffer.concat([rawForm([{ name: 'files', filename: 'a.pdf', data: makePDF(['a']) }]).subarray(0, 200)]);
  const head = `POST /api/merge HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\nContent-Type: ${formType}\r\n` +
    `Content-Length: 100000\r\n\r\n`;
  await sendRaw(Buffer.concat([Buffer.from(head), part]), 0);
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(s.leftovers(), []);
  assert.equal((await s.api('/api/info')).status, 200);
});

test('a stored file that cannot be written whole is reported and removed', async () => {
  // A file-size limit of 1 MiB on the server stands in for a full disk.
  const small = await startServer({}, { launcher: ['sh', '-c', 'trap "" XFSZ; ulimit -f 2048; exec "$0"'] });
  try {
    const r = await upload(small, '/api/merge', [['a.pdf', makePDF(['a'])], ['big.pdf', Buffer.alloc(3 << 20, 'b')]]);
    assert.equal(r.status, 400);
    assert.deepEqual(r.body, { error: 'couldn\'t read "big.pdf": file too large' });
    assert.deepEqual(small.leftovers(), []);
    assert.equal((await small.api('/api/info')).status, 200);
  } finally { await small.stop(); }
});

test('a work folder that cannot be made is reported', async () => {
  const broken = await startServer({ TMPDIR: '/nonexistent/tmp' });
  try {
    const r = await upload(broken, '/api/merge', [['a.pdf', makePDF(['a'])], ['b.pdf', makePDF(['b'])]]);
    assert.equal(r.status, 400);
    assert.deepEqual(r.body, { error: "couldn't create a work folder: no such file or directory" });
  } finally { await broken.stop(); }
});

test('a malformed form is read to its end, so the next request is served', async () => {
  const opening = `--${boundary}\r\n`;
  const filler = 100000;
  const head = `POST /api/merge HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\nContent-Type: ${formType}\r\n` +
    `Content-Length: ${opening.length + filler}\r\n\r\n${opening}`;
  const got = await sendRaw(head, filler, `GET /api/info HTTP/1.1\r\nHost: ${new URL(s.base).host}\r\nX-Token: ${s.token}\r\n\r\n`);
  assert.deepEqual(got.match(/HTTP\/1\.1 \d+/g), ['HTTP/1.1 400', 'HTTP/1.1 200']);
  assert.ok(got.includes(JSON.stringify({ error: 'the upload form is incomplete or malformed' })));
  assert.deepEqual(s.leftovers(), []);
});
