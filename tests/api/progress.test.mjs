// A page follows its request's work: the request names an id in
// "X-Progress", and /api/progress?id= tells how far it has come and what
// it is doing, until the request has ended.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';
import { photoPDF, qpdfCheck } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(() => s.stop());

const reading = async (id) => (await s.api(`/api/progress?id=${encodeURIComponent(id)}`)).json();
const nothing = { fraction: 0, what: '' };

test('the readings of a running request rise and say what is being done; none before or after it', async () => {
  const id = 'run-1';
  assert.deepEqual(await reading(id), nothing);
  const fd = new FormData();
  fd.append('files', new Blob([photoPDF(40)]), 'album.pdf');
  fd.append('level', 'smaller');
  fd.append('outDir', s.outDir);
  const reply = s.api('/api/compress', { method: 'POST', body: fd, headers: { 'X-Progress': id } }).then((r) => r.json());
  let ended = false;
  reply.finally(() => { ended = true; });
  const seen = [];
  while (!ended) {
    const r = await reading(id);
    if (!ended && r.what) seen.push(r);
    await new Promise((done) => setTimeout(done, 20));
  }
  const body = await reply;
  assert.ok(body.files, JSON.stringify(body));
  qpdfCheck(body.files[0]);
  const within = seen.filter((r) => r.fraction > 0 && r.fraction < 1);
  assert.ok(within.length >= 2, JSON.stringify(seen));
  for (let i = 1; i < seen.length; i++) assert.ok(seen[i].fraction >= seen[i - 1].fraction, JSON.stringify(seen));
  assert.ok(seen.some((r) => /^compressing album\.pdf, image \d+ of 40$/.test(r.what)), JSON.stringify(seen));
  assert.deepEqual(await reading(id), nothing);
});

test('ids that name no request, or can\'t name one, read as nothing', async () => {
  for (const id of ['', 'never-used', 'x'.repeat(65), 'a b', '../x']) assert.deepEqual(await reading(id), nothing, id);
});
