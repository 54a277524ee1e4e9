// A temporary folder that runs full while a result is written: the reply
// says so, instead of blaming the result's check, and nothing is left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF } from './pdf.mjs';

test('a full temporary folder is reported as a full disk', async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'tarvelo-full-'));
  const tmp = join(root, 'tmp');
  mkdirSync(tmp);
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', tmp], { stdio: 'ignore' });
  } catch {
    rmSync(root, { recursive: true, force: true });
    return t.skip('can\'t mount a tmpfs here');
  }
  const s = await startServer({ TMPDIR: tmp });
  try {
    // Its upload fits, its result doesn't.
    const fat = makePDF(['one page'], { noise: 600000 });
    const full = `the disk that holds ${tmp} is full`;
    for (const [route, error] of [['/api/rotate', `rotating "fat.pdf" failed: ${full}`], ['/api/compress', `compressing "fat.pdf" failed: ${full}`]]) {
      const r = await upload(s, route, [['fat.pdf', fat]], { degrees: '90' });
      assert.deepEqual(r, { status: 400, body: { error } }, route);
    }
    assert.deepEqual(readdirSync(tmp), []);
    assert.deepEqual(readdirSync(s.outDir), []);
  } finally {
    await s.stop();
    execFileSync('umount', [tmp]);
    rmSync(root, { recursive: true, force: true });
  }
});
