// Clients that go away, crowd in or race each other: the server keeps
// answering, saves each result whole under its own name, and clears its
// work folders behind every request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { setTimeout as sleep } from 'node:timers/promises';
import { formType, rawForm, upload } from '../api/form.mjs';
import { makePDF } from '../api/pdf.mjs';
import { png } from './crafted.mjs';
import { robustCase, tree, waitFor, warmServer } from './harness.mjs';

let s;
before(async () => { s = await warmServer(); });
after(async () => { await s?.stop(); });

const pages = (n) => Array.from({ length: n }, (_, i) => `page ${i + 1}`);
const thousands = makePDF(pages(2000));

function outDir(name) {
  const dir = join(s.root, name);
  mkdirSync(dir);
  return dir;
}

async function post(path, body) {
  const res = await s.api(path, { method: 'POST', body });
  return { status: res.status, body: await res.json() };
}

// Sends the head and the first keep bytes of body on a connection of its
// own, then drops it.
async function dropAfter(path, type, body, keep) {
  const { port } = new URL(s.base);
  const sock = net.connect(Number(port), '127.0.0.1');
  sock.on('error', () => {});
  sock.write(`POST ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Token: ${s.token}\r\n` +
    `Content-Type: ${type}\r\nContent-Length: ${body.length}\r\n\r\n`);
  await new Promise((resolve) => sock.write(body.subarray(0, keep), resolve));
  await sleep(100);
  sock.destroy();
}

// Every folder of split results below dir holds all of its parts.
function assertSplitsWhole(dir, parts) {
  for (const folder of readdirSync(dir).filter((e) => e.includes(' - split')))
    assert.equal(readdirSync(join(dir, folder)).length, parts, `${folder} is partial`);
}

const job = async (req) => {
  const r = await post('/api/job/start', JSON.stringify(req));
  assert.equal(r.status, 200, JSON.stringify(r.body));
  return r.body.job;
};

test('a client that drops mid-upload leaves nothing behind', async () => {
  const big = randomBytes(6 << 20);
  const cases = [
    ['merge, inside the first file', '/api/merge', rawForm([{ name: 'files', filename: 'a.pdf', data: big }]), 3 << 20],
    ['split, between two files', '/api/split', rawForm([{ name: 'files', filename: 'a.pdf', data: makePDF(['a']) },
      { name: 'files', filename: 'b.pdf', data: big }]), 2000],
    ['text to PDF, in the head of a part', '/api/text-to-pdf', rawForm([{ name: 'files', filename: 'a.txt', data: 'x' }]), 30],
  ];
  for (const [what, route, body, keep] of cases) {
    const out = outDir('dropped-' + route.slice(5));
    await robustCase(s, () => dropAfter(route, formType, body, keep), { dirs: [out] });
    assert.deepEqual(tree(out), [], what);
  }
  // A job's add cut short keeps the job as it was; its abort clears it.
  const id = await job({});
  await robustCase(s, async () => {
    await dropAfter(`/api/job/add?job=${id}&name=a.png`, 'application/octet-stream', big, 1 << 20);
    assert.equal((await post(`/api/job/add?job=${id}&name=b.png`, 'b')).body.count, 1);
    assert.deepEqual(await post(`/api/job/abort?job=${id}`), { status: 200, body: { ok: true } });
  });
});

test('a client that drops mid-work: the result is saved whole or not at all', async () => {
  const cases = [
    ['split of 2,000 pages', '/api/split', [['report.pdf', thousands]], 2000],
    ['text to PDF', '/api/text-to-pdf', [['long.txt', 'line of text\n'.repeat(200000)]], 0],
    ['compress of 10,000 pages', '/api/compress', [['report.pdf', makePDF(pages(10000))]], 0],
  ];
  for (const [what, route, files, parts] of cases) {
    const out = outDir('gone-' + route.slice(5));
    await robustCase(s, async () => {
      const fd = new FormData();
      for (const [name, bytes] of files) fd.append('files', new Blob([bytes]), name);
      fd.append('outDir', out);
      await assert.rejects(s.api(route, { method: 'POST', body: fd, signal: AbortSignal.timeout(400) }),
        { name: 'TimeoutError' }, `${what} answered within 400 ms; make it slower`);
    }, { dirs: [out], wait: 60000 });
    if (parts) assertSplitsWhole(out, parts);
  }
});

test('16 clients with mixed requests for 8 seconds', async () => {
  const out = outDir('mixed');
  const image = png(16, 12);
  const kinds = [
    () => upload(s, '/api/merge', [['a.pdf', makePDF(['a'])], ['b.pdf', makePDF(['b', 'c'])]], { outDir: out }),
    () => upload(s, '/api/split', [['s.pdf', makePDF(pages(4))]], { outDir: out }),
    () => upload(s, '/api/rotate', [['r.pdf', makePDF(pages(3))]], { outDir: out, degrees: '180' }),
    () => upload(s, '/api/compress', [['c.pdf', makePDF(pages(3), { noise: 20000 })]], { outDir: out }),
    () => upload(s, '/api/images-to-pdf', [['i.png', image], ['j.png', image]], { outDir: out }),
    () => upload(s, '/api/text-to-pdf', [['t.txt', 'some text\n'.repeat(300)]], { outDir: out }),
    async () => {
      const id = await job({ folder: 'pages', outDir: out });
      for (const k of [1, 2, 3]) await post(`/api/job/add?job=${id}&name=p${k}.png`, randomBytes(500));
      return post(`/api/job/finish?job=${id}`);
    },
    async () => ({ ...(await post('/api/info')), body: { files: [] } }),
  ];
  await robustCase(s, async () => {
    const end = Date.now() + 8000;
    const failures = [];
    let done = 0;
    await Promise.all(Array.from({ length: 16 }, async (_, worker) => {
      for (let k = worker; Date.now() < end && k < worker + 200; k++) {
        const r = await kinds[k % kinds.length]();
        if (r.status !== 200) failures.push(JSON.stringify(r.body));
        done++;
      }
    }));
    assert.deepEqual(failures, []);
    assert.ok(done >= 16, `${done} requests`);
  }, { dirs: [out] });
});

test('8 parallel saves under one name all succeed, each under its own name', async () => {
  const rounds = 40;
  const saves = [
    ['split into a folder', (out) => upload(s, '/api/split', [['report.pdf', makePDF(pages(2))]], { outDir: out })],
    ['a single file', (out) => upload(s, '/api/rotate', [['report.pdf', makePDF(['a'])]], { outDir: out })],
    ['an output job into a folder', async (out) => {
      const id = await job({ folder: 'report', outDir: out });
      for (const k of [1, 2]) await post(`/api/job/add?job=${id}&name=p${k}.png`, randomBytes(100));
      return post(`/api/job/finish?job=${id}`);
    }],
  ];
  for (const [what, save] of saves) {
    const out = outDir('same-' + what.replaceAll(' ', '-'));
    await robustCase(s, async () => {
      const failures = [];
      const results = new Set();
      for (let round = 0; round < rounds; round++) {
        for (const r of await Promise.all(Array.from({ length: 8 }, () => save(out)))) {
          if (r.status !== 200) failures.push(r.body.error);
          else results.add(r.body.files.length > 1 ? r.body.dir : r.body.files[0]);
        }
      }
      assert.deepEqual(failures, [], what);
      assert.equal(results.size, rounds * 8, what);
      assert.equal(readdirSync(out).length, rounds * 8, what);
    }, { dirs: [out] });
  }
});

test('an abort while an add is still arriving answers at once', async () => {
  await robustCase(s, async () => {
    const id = await job({});
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    let sent = false;
    const body = new ReadableStream({
      async pull(c) {
        if (!sent) { sent = true; c.enqueue(randomBytes(64 << 10)); return; }
        await held;
        c.close();
      },
    });
    const adding = s.api(`/api/job/add?job=${id}&name=slow.png`, { method: 'POST', body, duplex: 'half' })
      .then((r) => r.json(), () => null);
    await waitFor(() => readdirSync(s.tmp).some((f) => readdirSync(join(s.tmp, f)).length > 0), 2000);
    try {
      const res = await s.api(`/api/job/abort?job=${id}`, { method: 'POST', signal: AbortSignal.timeout(1000) });
      assert.deepEqual(await res.json(), { ok: true });
    } finally {
      release();
      await adding;
    }
  });
});

test('open output jobs are capped with a clear message', async () => {
  const most = 20000;
  const opened = [];
  let refusal;
  await robustCase(s, async () => {
    try {
      await Promise.all(Array.from({ length: 8 }, async () => {
        while (!refusal && opened.length < most) {
          const r = await post('/api/job/start', '{}');
          if (r.status === 200) opened.push(r.body.job);
          else refusal = r;
        }
      }));
      assert.ok(refusal, `${opened.length} jobs open at once`);
      assert.equal(refusal.status, 400);
      assert.match(refusal.body.error, /limit|too many/i);
    } finally {
      const ids = opened.splice(0);
      await Promise.all(Array.from({ length: 8 }, async () => {
        while (ids.length) await post(`/api/job/abort?job=${ids.pop()}`);
      }));
    }
    // With the open ones ended, a new one starts.
    const id = await job({});
    await post(`/api/job/abort?job=${id}`);
  }, { wait: 30000 });
});
