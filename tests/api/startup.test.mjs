import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';

test('start-up prints the page address and two processes differ', async () => {
  const a = await startServer();
  const b = await startServer();
  try {
    for (const s of [a, b]) assert.match(s.address, /^http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{32}$/);
    assert.notEqual(a.base, b.base);
    assert.notEqual(a.token, b.token);
  } finally {
    await a.stop();
    await b.stop();
  }
});

test('TARVELO_OUT_DIR is used unchanged; empty means unset', async () => {
  const s = await startServer({ TARVELO_OUT_DIR: '/tmp/some where/x' });
  try {
    const info = await (await s.api('/api/info')).json();
    assert.equal(info.outDir, '/tmp/some where/x');
  } finally { await s.stop(); }

  const home = (await import('node:fs')).mkdtempSync('/tmp/tarvelo-home-');
  const e = await startServer({ TARVELO_OUT_DIR: '', HOME: home, XDG_CONFIG_HOME: '' });
  try {
    const info = await (await e.api('/api/info')).json();
    assert.equal(info.outDir, `${home}/Documents/Tarvelo`);
  } finally {
    await e.stop();
    (await import('node:fs')).rmSync(home, { recursive: true, force: true });
  }
});

test('serve-only mode takes any non-empty value, "0" included', async () => {
  const s = await startServer({ TARVELO_SERVE_ONLY: '0' });
  try { assert.ok(s.token); } finally { await s.stop(); }
});

test('TARVELO_LOG writes a line per request and each failure to standard error, never the token', async () => {
  for (const [value, wanted] of [['1', true], ['', false]]) {
    const s = await startServer({ TARVELO_LOG: value }, { stderr: 'pipe' });
    let log = '';
    s.proc.stderr.on('data', (d) => { log += d; });
    try {
      assert.equal((await s.api('/api/info')).status, 200);
      assert.equal((await s.api('/api/merge', { method: 'POST' })).status, 400);
      assert.equal((await fetch(`${s.address}`)).status, 200);
    } finally { await s.stop(); }
    if (!wanted) {
      assert.equal(log, '');
      continue;
    }
    // Each line is written once its reply has gone out, so two requests in
    // a row may log in either order.
    const lines = log.trim().split('\n');
    assert.equal(lines.length, 3, log);
    for (const wanted of [/ GET \/api\/info 200$/, / POST \/api\/merge 400: .+$/, / GET \/ 200$/]) {
      assert.ok(lines.some((l) => wanted.test(l)), `${wanted} in ${log}`);
    }
    assert.ok(!log.includes(s.token));
  }
});
