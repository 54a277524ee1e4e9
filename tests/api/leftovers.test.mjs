// What a run leaves in the temporary and output folders when it ends: a
// crash's leftovers go at the next start, a termination signal takes the
// live work folders with it, a running server's folders stay untouched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './server.mjs';

// A folder as a run of ours leaves it: marked (sticky) once its lock was
// taken, last touched minutesAgo, with a file inside.
function leftover(path, { marked, minutesAgo = 0 }) {
  mkdirSync(path);
  writeFileSync(join(path, '000.pdf'), 'x');
  chmodSync(path, marked ? 0o1700 : 0o700);
  const when = new Date(Date.now() - minutesAgo * 60000);
  utimesSync(path, when, when);
}

function shared() {
  const root = mkdtempSync(join(tmpdir(), 'tarvelo-shared-'));
  const tmp = join(root, 'tmp'), out = join(root, 'out');
  mkdirSync(tmp);
  mkdirSync(out);
  return { root, tmp, out, env: { TMPDIR: tmp, TARVELO_OUT_DIR: out } };
}

test('start-up removes a crash\'s leftovers of ours and nothing else', async () => {
  const { root, tmp, out, env } = shared();
  const cases = [
    [join(tmp, 'tarvelo-Crash1'), { marked: true }, false],
    [join(tmp, 'tarvelo-job-Crash2'), { marked: true }, false],
    [join(tmp, 'tarvelo-Older3'), { marked: false, minutesAgo: 10 }, false],
    [join(tmp, 'tarvelo-Fresh4'), { marked: false }, true],
    [join(tmp, 'tarvelo-api-Other5'), { marked: true, minutesAgo: 10 }, true],
    [join(out, '.tarvelo-stage-Crash6'), { marked: true }, false],
    [join(out, 'Report - split'), { marked: false, minutesAgo: 10 }, true],
  ];
  for (const [path, how] of cases) leftover(path, how);
  writeFileSync(join(out, 'Report.pdf.part'), 'not known to be ours');
  const s = await startServer(env);
  try {
    for (const [path, , kept] of cases) assert.equal(existsSync(path), kept, path);
    assert.ok(existsSync(join(out, 'Report.pdf.part')));
  } finally {
    await s.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('a running server\'s folders survive another\'s start; SIGTERM, SIGINT and SIGHUP remove them', async () => {
  const { root, tmp, env } = shared();
  try {
    for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
      const a = await startServer(env);
      for (let i = 0; i < 3; i++) {
        const r = await (await a.api('/api/job/start', { method: 'POST', body: '{}' })).json();
        await a.api(`/api/job/add?job=${r.job}&name=p.png`, { method: 'POST', body: 'x' });
      }
      const held = readdirSync(tmp);
      assert.equal(held.length, 3);
      const b = await startServer(env);
      assert.deepEqual(readdirSync(tmp), held, 'another start leaves them');
      await b.stop();
      a.proc.kill(signal);
      await once(a.proc, 'exit');
      assert.deepEqual(readdirSync(tmp), [], signal);
      assert.equal(a.proc.signalCode, signal, 'ends as the signal would');
      rmSync(a.root, { recursive: true, force: true });
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
