import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './server.mjs';
import { makeFakes } from './fakes.mjs';

let s, fakes;
before(async () => {
  fakes = makeFakes('xdg-open', 'gdbus', 'zenity', 'kdialog');
  // Only the fakes are reachable: nothing real is ever started.
  s = await startServer({ PATH: fakes.dir });
});
after(async () => {
  await s.stop();
  fakes.cleanup();
});
beforeEach(() => {
  fakes.clear();
  for (const n of ['xdg-open', 'gdbus', 'zenity', 'kdialog']) fakes.add(n);
});

const open = (query) => s.api('/api/open' + query);
const chooseFolder = () => s.api('/api/choose-folder');
const odd = '/tmp/a b, c/report, final.pdf';
const oddURI = 'file:///tmp/a%20b%2C%20c/report%2C%20final.pdf';
const showItems = (uri) => [
  'call', '--session', '--timeout', '10', '--dest', 'org.freedesktop.FileManager1',
  '--object-path', '/org/freedesktop/FileManager1', '--method', 'org.freedesktop.FileManager1.ShowItems',
  `['${uri}']`, "''",
];

test('/api/open hands exactly one path to the opener', async () => {
  const cases = [
    ['no path: the default folder', '', [s.outDir]],
    ['empty path: the default folder', '?path=', [s.outDir]],
    ['blanks and commas', `?path=${encodeURIComponent(odd)}`, [odd]],
    ['select "true" opens the path itself', `?path=${encodeURIComponent(odd)}&select=true`, [odd]],
    ['select "yes" opens the path itself', `?path=${encodeURIComponent(odd)}&select=yes`, [odd]],
    ['first path counts', '?path=/tmp/one&path=/tmp/two', ['/tmp/one']],
  ];
  for (const [name, query, args] of cases) {
    fakes.clear();
    const res = await open(query);
    assert.equal(res.status, 200, name);
    assert.deepEqual(await res.json(), { ok: true }, name);
    assert.deepEqual(await fakes.waitCalls('xdg-open'), [args], name);
    assert.deepEqual(fakes.calls('gdbus'), [], name);
  }
});

test('/api/open select=1 asks the file manager, else opens the folder', async () => {
  const res = await open(`?path=${encodeURIComponent(odd)}&select=1`);
  assert.deepEqual(await res.json(), { ok: true });
  assert.deepEqual(fakes.calls('gdbus'), [showItems(oddURI)]);
  // A later plain open shows whether the select call also started the opener.
  await open('?path=/tmp/later');
  assert.deepEqual(await fakes.waitCalls('xdg-open'), [['/tmp/later']]);

  for (const [name, setup] of [
    ['no file manager answers', () => fakes.set('gdbus', { status: '1' })],
    ['no gdbus at all', () => fakes.remove('gdbus')],
  ]) {
    fakes.clear();
    setup();
    const r = await open(`?path=${encodeURIComponent(odd)}&select=1`);
    assert.deepEqual(await r.json(), { ok: true }, name);
    assert.deepEqual(await fakes.waitCalls('xdg-open'), [['/tmp/a b, c']], name);
  }

  // Quotes and brackets in a name can't leave the D-Bus argument.
  fakes.clear();
  fakes.add('gdbus');
  await open(`?path=${encodeURIComponent("/tmp/x'], ['/etc/passwd")}&select=1`);
  assert.deepEqual(fakes.calls('gdbus'), [showItems('file:///tmp/x%27%5D%2C%20%5B%27/etc/passwd')]);
});

test('/api/open refuses unusable paths and starts nothing', async () => {
  const cases = [
    ['relative', 'docs/a.pdf', '"docs/a.pdf" is not an absolute path'],
    ['option-like', '-rf', '"-rf" is not an absolute path'],
    ['line end', '/tmp/a\nb', '"/tmp/a\\nb" holds a control character'],
    ['tab', '/tmp/a\tb', '"/tmp/a\\tb" holds a control character'],
  ];
  for (const [name, path, message] of cases) {
    for (const select of ['', '&select=1']) {
      const res = await open(`?path=${encodeURIComponent(path)}${select}`);
      assert.equal(res.status, 400, name);
      assert.deepEqual(await res.json(), { error: message }, name);
    }
  }
  fakes.remove('xdg-open');
  const res = await open('?path=/tmp');
  assert.equal(res.status, 400);
  assert.match((await res.json()).error, /^no file manager could show it \(exec: "xdg-open": /);
  assert.deepEqual(fakes.calls('gdbus'), []);
});

test('/api/choose-folder returns the picked folder, or "" on cancel', async () => {
  const zenityArgs = ['--file-selection', '--directory', '--title=Choose where Tarvelo saves files'];
  const cases = [
    ['cancel', { status: '1' }, { dir: '' }],
    ['non-ASCII name, line end dropped', { out: '/home/ana/Ünïcødé ordner\n' }, { dir: '/home/ana/Ünïcødé ordner' }],
    ['blanks at both ends trimmed', { out: '  /tmp/x y \r\n' }, { dir: '/tmp/x y' }],
    ['nothing printed', { out: '' }, { dir: '' }],
  ];
  for (const [name, answer, reply] of cases) {
    fakes.clear();
    fakes.set('zenity', answer);
    const res = await chooseFolder();
    assert.equal(res.status, 200, name);
    assert.deepEqual(await res.json(), reply, name);
    assert.deepEqual(fakes.calls('zenity'), [zenityArgs], name);
    assert.deepEqual(fakes.calls('kdialog'), [], name);
  }
});

test('/api/choose-folder reports a failing or confused picker', async () => {
  const cases = [
    ['exit status', { status: '2' }, 'the folder picker (zenity) failed: exit status 2'],
    ['killed', { kill: true }, 'the folder picker (zenity) failed: signal: killed'],
    ['garbage', { out: 'GLib warning: no display\n' }, 'the folder picker (zenity) gave no usable folder: "GLib warning: no display"'],
    ['two lines', { out: '/tmp/a\n/tmp/b\n' }, 'the folder picker (zenity) gave no usable folder: "/tmp/a\\n/tmp/b"'],
    ['not UTF-8', { out: Buffer.from('/tmp/caf\xe9\n', 'latin1') }, 'the folder picker (zenity) gave no usable folder: "/tmp/caf\\xe9"'],
  ];
  for (const [name, answer, message] of cases) {
    fakes.set('zenity', answer);
    const res = await chooseFolder();
    assert.equal(res.status, 400, name);
    assert.deepEqual(await res.json(), { error: message }, name);
  }
});

test('/api/choose-folder falls back to kdialog, then says what to install', async () => {
  fakes.remove('zenity');
  fakes.set('kdialog', { out: '/srv/Ünïcødé ordner\n' });
  assert.deepEqual(await (await chooseFolder()).json(), { dir: '/srv/Ünïcødé ordner' });
  assert.deepEqual(fakes.calls('kdialog'), [['--title', 'Choose where Tarvelo saves files', '--getexistingdirectory']]);

  fakes.remove('kdialog');
  const res = await chooseFolder();
  assert.equal(res.status, 400);
  assert.deepEqual(await res.json(), { error: 'no folder picker is installed (install zenity)' });
});

test('an open folder picker holds up only its own request', async () => {
  fakes.set('zenity', { out: '/tmp/chosen\n', wait: true });
  const pending = chooseFolder();
  await fakes.waitCalls('zenity');
  const info = await s.api('/api/info');
  assert.equal(info.status, 200);
  await info.json();
  fakes.release('zenity');
  assert.deepEqual(await (await pending).json(), { dir: '/tmp/chosen' });
});
