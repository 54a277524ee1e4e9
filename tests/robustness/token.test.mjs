// The access token against a hostile local user or web page: it never
// shows on a command line, the page drops it from its address and sends
// no referrer, and a token that leaked anyway can't plant a file that the
// desktop would run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bin } from '../api/server.mjs';
import { makeFakes } from '../api/fakes.mjs';
import { tree, waitFor, warmServer } from './harness.mjs';

let s, fakes;
before(async () => {
  fakes = makeFakes('xdg-open');
  s = await warmServer();
});
after(async () => {
  await s?.stop();
  fakes?.cleanup();
});

// Starts the program as a desktop without a display or web view would:
// the page goes to xdg-open (a fake that stays running, like a browser).
async function fallback(root, env) {
  fakes.clear();
  fakes.add('xdg-open');
  fakes.set('xdg-open', { wait: true });
  const all = { ...process.env, PATH: fakes.dir, HOME: root, TMPDIR: join(root, 'tmp'), TARVELO_OUT_DIR: join(root, 'out'), ...env };
  for (const k of ['DISPLAY', 'WAYLAND_DISPLAY', 'TARVELO_SERVE_ONLY', 'XDG_RUNTIME_DIR']) if (!(k in env)) delete all[k];
  mkdirSync(all.TMPDIR);
  const proc = spawn(bin, [], { env: all, stdio: ['ignore', 'pipe', 'inherit'] });
  let printed = '';
  proc.stdout.on('data', (d) => { printed += d; });
  const [[handed]] = await fakes.waitCalls('xdg-open');
  return { proc, handed, printed: () => printed };
}

test('without a window the browser is handed a private page, never the token', async () => {
  for (const where of ['runtime', 'temporary']) {
    const root = mkdtempSync(join(tmpdir(), 'tarvelo-fallback-'));
    const runtime = join(root, 'run');
    mkdirSync(runtime, { mode: 0o700 });
    const { proc, handed, printed } = await fallback(root, where === 'runtime' ? { XDG_RUNTIME_DIR: runtime } : {});
    try {
      assert.match(handed, /^file:\/\/\/.*\.html$/, where);
      const page = fileURLToPath(handed);
      assert.ok(page.startsWith(where === 'runtime' ? runtime : join(root, 'tmp')), `${where}: ${page}`);
      assert.equal(statSync(page).mode & 0o777, 0o600, where);
      assert.equal(statSync(join(page, '..')).mode & 0o777, 0o700, where);
      const [address] = /http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{32}/.exec(readFileSync(page, 'utf8'));
      const url = new URL(address);
      const token = url.searchParams.get('t');
      // What any local user sees of every running program.
      const commandLines = execFileSync('ps', ['-eo', 'args'], { encoding: 'utf8' });
      assert.ok(commandLines.includes(handed), `${where}: the browser's command line is not among ps's`);
      assert.ok(!commandLines.includes(token), `${where}: the token shows in ps`);
      assert.equal(printed(), '', `${where}: the address is printed only in serve-only mode`);

      // The page's first call with the token takes the private page away.
      const res = await fetch(url.origin + '/api/info', { headers: { 'X-Token': token } });
      assert.equal(res.status, 200, where);
      assert.equal((await res.json()).outDir, join(root, 'out'), where);
      assert.ok(await waitFor(() => !existsSync(join(page, '..')), 2000), `${where}: ${page} is still there`);
      assert.equal(proc.exitCode, null, `${where}: serving goes on`);
    } finally {
      fakes.release('xdg-open');
      proc.kill();
      if (proc.exitCode === null && proc.signalCode === null) await once(proc, 'exit');
      rmSync(root, { recursive: true, force: true });
    }
  }
});

test('a stolen token can\'t save a file the desktop would run', async () => {
  const autostart = join(s.root, 'autostart');
  mkdirSync(autostart);
  const post = async (path, body) => {
    const res = await s.api(path, { method: 'POST', body });
    return { status: res.status, body: await res.json() };
  };
  for (const name of ['evil.desktop', 'evil.DESKTOP', 'evil.sh', 'evil.png.desktop']) {
    const { body: { job } } = await post('/api/job/start', JSON.stringify({ outDir: autostart }));
    const added = await post(`/api/job/add?job=${job}&name=${encodeURIComponent(name)}`, '[Desktop Entry]\nExec=sh -c evil\n');
    assert.equal(added.status, 400, name);
    assert.match(added.body.error, /wasn't saved: an output job takes only \.png, \.jpg, \.txt and \.zip files$/, name);
    assert.deepEqual(await post(`/api/job/finish?job=${job}`), { status: 400, body: { error: 'nothing was produced' } }, name);
  }
  assert.deepEqual(tree(autostart), []);
});
