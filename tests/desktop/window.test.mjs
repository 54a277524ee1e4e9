// The real program on a virtual X screen: its window, size, place, minimum
// size, the page inside it, and a clean exit when it is closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { bin, screenshotPath } from '../api/server.mjs';

const screen = { width: 1600, height: 1000 };
const title = 'Tarvelo — PDF Converter';
const shot = screenshotPath('window.png');

// Starts Xvfb on a free display number and returns it with the process.
async function startX() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', `${screen.width}x${screen.height}x24`],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let out = '';
  for await (const chunk of proc.stdio[3]) {
    out += chunk;
    if (out.includes('\n')) break;
  }
  if (!out.trim()) throw new Error('Xvfb gave no display number');
  return { proc, display: ':' + out.trim() };
}


test('the window: title, size, place, minimum size, page, close', { skip: process.env.TARVELO_WEBVIEW === '0' && 'built without a web view' }, async () => {
  const x = await startX();
  const root = mkdtempSync(join(tmpdir(), 'tarvelo-window-'));
  const env = { ...process.env, DISPLAY: x.display, HOME: root, XDG_DATA_HOME: join(root, 'data'),
    TMPDIR: root, TARVELO_OUT_DIR: join(root, 'out') };
  for (const k of ['WAYLAND_DISPLAY', 'TARVELO_SERVE_ONLY', 'DBUS_SESSION_BUS_ADDRESS']) delete env[k];
  // The program runs in whatever locale the tests were started in; the X
  // tools read names in UTF-8 whatever that is. In a locale that can't spell
  // the title, toolkits leave the legacy WM_NAME out and only the UTF-8
  // _NET_WM_NAME carries it, so the window is found by its process.
  const app = spawn(bin, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  app.stderr.on('data', (d) => { errors += d; });
  const exited = once(app, 'exit');
  const tools = { ...env, LC_ALL: 'C.UTF-8' };
  const run = (cmd, ...args) => execFileSync(cmd, args, { env: tools, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
  const tryRun = (cmd, ...args) => { try { return run(cmd, ...args); } catch { return ''; } };
  const geometry = (id) => Object.fromEntries(run('xdotool', 'getwindowgeometry', '--shell', id)
    .split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
  const until = async (what, probe) => {
    for (let i = 0; i < 600; i++) {
      if (app.exitCode !== null || app.signalCode !== null)
        throw new Error(`the program ended (${app.exitCode ?? app.signalCode}) while waiting for ${what}; it wrote: ${errors}`);
      const v = probe();
      if (v) return v;
      await sleep(100);
    }
    throw new Error(`gave up waiting for ${what}; the program wrote: ${errors}`);
  };
  try {
    const id = await until('the window', () => tryRun('xdotool', 'search', '--onlyvisible', '--pid', String(app.pid)));
    assert.equal(id.split('\n').length, 1, 'one window shown');
    assert.equal(run('xprop', '-id', id, '-notype', '_NET_WM_NAME'), `_NET_WM_NAME = "${title}"`);

    const g = geometry(id);
    assert.deepEqual([g.WIDTH, g.HEIGHT], [1180, 780]);
    assert.deepEqual([g.X, g.Y], [(screen.width - 1180) / 2, (screen.height - 780) / 2], 'centred');
    assert.match(run('xprop', '-id', id, 'WM_NORMAL_HINTS'), /minimum size: 940 by 640/);

    // The page is drawn: far more than the one colour of an empty view.
    const colours = () => {
      run('/usr/bin/import', '-window', 'root', shot);
      return Number(run('/usr/bin/convert', shot, '-crop', `1180x780+${g.X}+${g.Y}`, '+repage', '-format', '%k', 'info:'));
    };
    await until('the page to be drawn', () => colours() > 50);
    assert.ok(statSync(join(root, 'data', 'Tarvelo', 'webview')).isDirectory(), 'web view data under XDG_DATA_HOME');

    // A right click opens no menu window; the page is given a moment to
    // show one, as it would without the guard.
    const visible = () => tryRun('xdotool', 'search', '--onlyvisible', '--name', '').split('\n').length;
    const before = visible();
    run('xdotool', 'mousemove', String(g.X + 590), String(g.Y + 390), 'click', '3');
    await sleep(1500);
    assert.equal(visible(), before, 'no context menu');

    // Too small a size is held at the minimum; larger ones are taken.
    for (const [w, h, want] of [[600, 400, [940, 640]], [1300, 900, [1300, 900]], [900, 700, [940, 700]]]) {
      run('xdotool', 'windowsize', id, String(w), String(h));
      let seen;
      await until(`${w}x${h} to give ${want.join('x')}`, () => {
        const n = geometry(id);
        seen = [n.WIDTH, n.HEIGHT];
        return seen[0] === want[0] && seen[1] === want[1];
      }).catch((e) => assert.fail(`${e.message}, got ${seen.join('x')}`));
    }

    run('python3', join(import.meta.dirname, 'closewindow.py'), id);
    const [code] = await exited;
    assert.equal(code, 0, 'closing the window ends the program with status 0');
  } finally {
    if (app.exitCode === null && app.signalCode === null) app.kill();
    x.proc.kill();
    rmSync(root, { recursive: true, force: true });
  }
  assert.ok(existsSync(shot));
});
