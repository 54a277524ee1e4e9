// Names and folders that come from the page: whatever an upload is called,
// its results land inside the output folder under a safe name, and an
// output folder is only ever taken as an absolute path.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { randomBytes } from 'node:crypto';
import { uploadRaw } from '../api/form.mjs';
import { makePDF } from '../api/pdf.mjs';
import { robustCase, tree, warmServer } from './harness.mjs';

let s;
before(async () => { s = await warmServer(); });
after(async () => { await s?.stop(); });

const hostile = [
  ['path traversal', '../../../escape.pdf'],
  ['Windows path traversal', '..\\..\\..\\escape.pdf'],
  ['absolute path', '/etc/cron.d/escape.pdf'],
  ['NUL byte', 'nul\0byte.pdf'],
  ['control bytes and an escape sequence', 'bell\x07\x1b[31mred\x1f.pdf'],
  ['1,000 bytes', 'x'.repeat(996) + '.pdf'],
  ['1,000 bytes of two-byte letters', 'é'.repeat(498) + '.pdf'],
  ['dots only', '....'],
  ['dot dot', '..'],
  ['reserved device name', 'CON'],
  ['reserved device name with an extension', 'NUL.txt'],
  ['invalid UTF-8', Buffer.from([0xff, 0xfe, 0xc3, 0x28, 0xc0, 0xaf, 0x2e, 0x70, 0x64, 0x66])],
  ['right-to-left override', 'invoice\u202efdp.exe.pdf'],
  ['bidi embeddings, isolates and marks', 'a\u202ab\u202cc\u2066d\u2069e\u200ef\u200fg\u061ch.pdf'],
  ['DEL and C1 controls, the CSI among them', 'a\u007fb\u009b31mc\u0085d.pdf'],
  ['line and paragraph separators', 'a\u2028b\u2029c.pdf'],
  ['zero-width space and byte-order mark', '\ufeffa\u200bb\u2060c.pdf'],
];

// Characters that reorder, hide or break text around them, so that a name
// shows other than it is: controls, format characters (but the joiners
// that Persian and Indic words are spelled with) and separators.
const invisible = /(?![\u200c\u200d])[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/u;

// One path element as the file system stores it.
function assertSafeElement(bytes) {
  const text = bytes.toString('utf8');
  assert.ok(Buffer.from(text).equals(bytes), `${JSON.stringify(text)} is not valid UTF-8`);
  assert.ok(bytes.length <= 255, `${bytes.length} bytes`);
  assert.doesNotMatch(text, invisible);
  assert.notEqual(text, '.');
  assert.notEqual(text, '..');
}

// Every saved path lies inside dir, names a file there, and every element
// below dir is safe.
function assertInside(dir, files) {
  assert.ok(files.length > 0);
  const saved = new Set(tree(dir));
  for (const f of files) {
    const rel = relative(dir, f);
    assert.ok(!rel.startsWith('..') && !rel.startsWith('/'), `${f} is outside ${dir}`);
    assert.ok(saved.has(rel), `${f} was not saved there`);
  }
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { encoding: 'buffer', withFileTypes: true })) {
      assertSafeElement(entry.name);
      if (entry.isDirectory()) walk(join(folder, entry.name.toString('utf8')));
    }
  };
  walk(dir);
}

// The name's bytes, percent-encoded one by one for a query.
const queryBytes = (name) => [...Buffer.from(name)].map((b) => '%' + b.toString(16).padStart(2, '0')).join('');

async function post(path, body) {
  const res = await s.api(path, { method: 'POST', body });
  return { status: res.status, body: await res.json() };
}

// Each route that names results after what the page sent: a single result
// (rotate), a folder of results (split) and an output job's files.
const routes = [
  ['rotate', (name, out) => uploadRaw(s, '/api/rotate', [
    { name: 'files', filename: Buffer.from(name), data: makePDF(['a']) }, { name: 'outDir', data: out }])],
  ['split', (name, out) => uploadRaw(s, '/api/split', [
    { name: 'files', filename: Buffer.from(name), data: makePDF(['a', 'b']) }, { name: 'outDir', data: out }])],
  ['job', async (name, out) => {
    const started = await post('/api/job/start', JSON.stringify({ folder: 'hostile', outDir: out }));
    assert.equal(started.status, 200, JSON.stringify(started.body));
    const { job } = started.body;
    for (const bytes of [randomBytes(64), randomBytes(64)]) {
      const added = await post(`/api/job/add?job=${job}&name=${queryBytes(Buffer.concat([Buffer.from(name), Buffer.from('.png')]))}`, bytes);
      assert.equal(added.status, 200, JSON.stringify(added.body));
    }
    return post(`/api/job/finish?job=${job}`);
  }],
];

let round = 0;
for (const [what, name] of hostile) {
  test(`upload named with ${what}: saved inside the output folder under a safe name`, async () => {
    for (const [route, save] of routes) {
      const out = join(s.root, `names-${round++}`);
      mkdirSync(out);
      await robustCase(s, async () => {
        const r = await save(name, out);
        assert.equal(r.status, 200, `${route}: ${JSON.stringify(r.body)}`);
        assertInside(out, r.body.files);
      }, { dirs: [out] });
      assert.deepEqual(readdirSync(s.root).filter((e) => !/^(out|tmp|names-\d+)$/.test(e)), [], 'written beside the output folder');
    }
  });
}

test('an output folder given as a relative path is not taken relative to the working folder', async () => {
  const cwd = join(s.root, 'cwd');
  const relDirs = ['rel', './rel', 'rel/../rel', '.', '~'];
  for (const d of ['rel', '~']) mkdirSync(join(cwd, d), { recursive: true });
  const other = await warmServer({}, { cwd, outDir: join(s.root, 'default') });
  try {
    for (const outDir of relDirs) {
      await robustCase(other, async () => {
        const r = await uploadRaw(other, '/api/rotate', [
          { name: 'files', filename: 'report.pdf', data: makePDF(['a']) }, { name: 'outDir', data: outDir }]);
        assert.equal(r.status, 200, JSON.stringify(r.body));
        assert.equal(r.body.dir, other.outDir, outDir);
        const job = await other.api('/api/job/start', { method: 'POST', body: JSON.stringify({ outDir }) });
        const { job: id } = await job.json();
        await other.api(`/api/job/add?job=${id}&name=a.png`, { method: 'POST', body: 'x' });
        const finished = await (await other.api(`/api/job/finish?job=${id}`, { method: 'POST' })).json();
        assert.equal(finished.dir, other.outDir, outDir);
      });
    }
    assert.deepEqual(tree(cwd), ['rel', '~']);
  } finally {
    await other.stop();
  }
});
