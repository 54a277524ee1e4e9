// The program's orderly end on a termination signal, the way closing the
// window ends it too: no new requests, the save under way finishes whole,
// unfinished work leaves nothing behind, and the program then exits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServer, waitFor } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, qpdfCheck } from './pdf.mjs';

const pages = 2000;
const report = makePDF(Array.from({ length: pages }, (_, i) => `page ${i + 1}`));

const entries = (dir) => (existsSync(dir) ? readdirSync(dir) : []);

test('a termination signal lets the save under way finish, takes nothing new and exits clean', async () => {
  const s = await startServer();
  try {
    const exited = once(s.proc, 'exit');
    const split = upload(s, '/api/split', [['report.pdf', report]]);
    assert.ok(await waitFor(() => s.leftovers().length > 0, 6000), 'the split started');
    s.proc.kill('SIGTERM');
    await sleep(500);
    await assert.rejects(fetch(s.base + '/api/info', { headers: { 'X-Token': s.token } }),
      'a request after the signal is not taken');

    const { status, body } = await split;
    assert.equal(status, 200, JSON.stringify(body));
    assert.equal((await exited)[1], 'SIGTERM');

    assert.deepEqual(entries(s.outDir), ['report - split']);
    const folder = join(s.outDir, 'report - split');
    const files = readdirSync(folder);
    assert.equal(files.length, pages);
    qpdfCheck(join(folder, files[0]));
    assert.deepEqual(s.leftovers(), [], 'work folders removed');
  } finally {
    await s.stop();
  }
});

test('a termination signal during an unfinished output job leaves nothing', async () => {
  const s = await startServer();
  try {
    const exited = once(s.proc, 'exit');
    const start = await s.api('/api/job/start', { method: 'POST', body: JSON.stringify({ folder: 'pages' }) });
    const { job } = await start.json();
    for (let i = 1; i <= 20; i++) {
      const add = await s.api(`/api/job/add?job=${job}&name=page ${i}.txt`, { method: 'POST', body: `page ${i}` });
      assert.equal(add.status, 200);
    }
    s.proc.kill('SIGTERM');
    assert.equal((await exited)[1], 'SIGTERM');
    assert.deepEqual(entries(s.outDir), []);
    assert.deepEqual(s.leftovers(), []);
  } finally {
    await s.stop();
  }
});
