// A full disk, under the output folder or under the temporary folder (small
// tmpfs mounts): every save fails with a message that says the disk is
// full, and nothing half-saved stays behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { upload } from '../api/form.mjs';
import { makePDF } from '../api/pdf.mjs';
import { disks, robustCase, tree, warmServer } from './harness.mjs';

const diskFull = /disk (that holds .+ )?is full|no space left/i;
const pages = (n) => Array.from({ length: n }, (_, i) => `page ${i + 1}`);
// About 1.2 MB that doesn't shrink: twelve pages of 100 KB of noise each.
const noisy = makePDF(pages(12), { noise: 100000 });

let d;
before(() => { d = disks(); });
after(() => d?.cleanup());

async function post(s, path, body) {
  const res = await s.api(path, { method: 'POST', body });
  return { status: res.status, body: await res.json() };
}

async function jobOf(s, req, files) {
  const { body: { job } } = await post(s, '/api/job/start', JSON.stringify(req));
  for (const [name, bytes] of files) {
    const r = await post(s, `/api/job/add?job=${job}&name=${name}`, bytes);
    if (r.status !== 200) {
      await post(s, `/api/job/abort?job=${job}`);
      return r;
    }
  }
  return post(s, `/api/job/finish?job=${job}`);
}

const saves = [
  ['split into a folder', (s) => upload(s, '/api/split', [['report.pdf', noisy]])],
  ['rotate into one file', (s) => upload(s, '/api/rotate', [['report.pdf', noisy]])],
  ['compress into one file', (s) => upload(s, '/api/compress', [['report.pdf', noisy]])],
  ['merge into one file', (s) => upload(s, '/api/merge', [['a.pdf', noisy], ['b.pdf', makePDF(['b'])]])],
  ['an output job into a folder', (s) => jobOf(s, { folder: 'pages' },
    [['a.png', randomBytes(800000)], ['b.png', randomBytes(800000)], ['c.png', randomBytes(800000)]])],
];

for (const [where, size, folders] of [
  ['output folder', '1m', (disk) => ({ outDir: disk })],
  ['temporary folder', '2m', (disk) => ({ tmp: disk })],
]) {
  test(`a full ${where}: the message says the disk is full and nothing half-saved stays`, async () => {
    const disk = d.mount(where.replace(' ', '-'), size);
    const s = await warmServer({}, folders(disk));
    const failures = [];
    try {
      for (const [what, save] of saves) {
        try {
          await robustCase(s, async () => {
            const r = await save(s);
            assert.equal(r.status, 400, JSON.stringify(r.body));
            assert.match(r.body.error, diskFull);
            assert.deepEqual(tree(s.outDir), []);
          });
        } catch (e) {
          failures.push(`${what}: ${e.message.split('\n').slice(0, 2).join(' ')}`);
        }
      }
    } finally {
      await s.stop();
    }
    assert.deepEqual(failures, []);
  });
}
