// The install rules: program, desktop entry and icons land under the prefix.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, openSync, readSync, closeSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { bin } from '../api/server.mjs';

// Width and height from a PNG's IHDR chunk.
function pngSize(file) {
  const head = Buffer.alloc(24);
  const fd = openSync(file, 'r');
  readSync(fd, head, 0, 24, 0);
  closeSync(fd);
  assert.equal(head.subarray(1, 4).toString(), 'PNG', file);
  return [head.readUInt32BE(16), head.readUInt32BE(20)];
}

test('install puts the program, its desktop entry and its icons under the prefix', () => {
  const prefix = mkdtempSync(join(tmpdir(), 'tarvelo-prefix-'));
  try {
    execFileSync('cmake', ['--install', dirname(bin), '--prefix', prefix], { stdio: 'ignore' });
    accessSync(join(prefix, 'bin/tarvelo'), constants.X_OK);

    const entry = join(prefix, 'share/applications/tarvelo.desktop');
    const check = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    const keys = Object.fromEntries(readFileSync(entry, 'utf8').split('\n')
      .filter((l) => l.includes('=')).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
    assert.equal(keys.Exec, 'tarvelo');
    assert.equal(keys.Icon, 'tarvelo');
    assert.equal(keys.Terminal, 'false');

    for (const size of [16, 32, 48, 64, 256]) {
      const icon = join(prefix, `share/icons/hicolor/${size}x${size}/apps/tarvelo.png`);
      assert.deepEqual(pngSize(icon), [size, size], icon);
    }
    assert.match(readFileSync(join(prefix, 'share/icons/hicolor/scalable/apps/tarvelo.svg'), 'utf8'), /<svg/);
  } finally {
    rmSync(prefix, { recursive: true, force: true });
  }
});
