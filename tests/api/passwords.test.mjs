// Inputs that need a user password: with the right one every tool works on
// them and writes its results without encryption; a wrong or missing one
// is refused by name. The password never reaches the log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, encrypted, qpdfCheck, pdftotext, run } from './pdf.mjs';

const PASSWORD = 'Sesame-4711';

let s;
let log = '';
before(async () => {
  s = await startServer({ TARVELO_LOG: '1' }, { stderr: 'pipe' });
  s.proc.stderr.on('data', (d) => { log += d; });
});
after(async () => { await s.stop(); });

const plain = makePDF(['alpha', 'beta']);
const locked = encrypted(plain, PASSWORD, 'owner-secret');
const listing = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);

// Each server tool with a locked input second, after a plain one where the
// tool takes several. password<i> goes with the upload at index i.
const tools = [
  { route: '/api/merge', files: [['a.pdf', plain], ['x.pdf', locked]], i: 1, want: ['a - merged.pdf'] },
  { route: '/api/split', files: [['x.pdf', locked]], i: 0, fields: { mode: 'range', pages: '2' }, want: ['x - pages 2.pdf'] },
  { route: '/api/compress', files: [['x.pdf', locked]], i: 0, want: null },
  { route: '/api/rotate', files: [['a.pdf', plain], ['x.pdf', locked]], i: 1, fields: { degrees: '90' }, want: null },
  { route: '/api/organize', files: [['a.pdf', plain], ['x.pdf', locked]], i: 1,
    fields: { plan: JSON.stringify([{ file: 1, page: 2, rotation: 0 }, { file: 0, page: 1, rotation: 0 }]) }, want: ['a - organized.pdf'] },
];

function assertOpen(path) {
  assert.match(run('qpdf', ['--show-encryption', path]), /File is not encrypted/);
  assert.match(qpdfCheck(path), /No syntax or stream encoding errors/);
  assert.match(pdftotext(path), /alpha|beta/);
}

test('with the right password each tool converts and writes no encryption', async () => {
  for (const t of tools) {
    const out = join(s.root, 'right' + t.route.replaceAll('/', '-'));
    mkdirSync(out);
    const r = await upload(s, t.route, t.files, { ...t.fields, outDir: out, [`password${t.i}`]: PASSWORD });
    assert.equal(r.status, 200, t.route + JSON.stringify(r.body));
    assert.ok(r.body.files.length > 0, t.route);
    if (t.want) assert.deepEqual(listing(out), t.want, t.route);
    for (const f of r.body.files) assertOpen(f);
    assert.doesNotMatch(JSON.stringify(r.body), new RegExp(PASSWORD));
  }
  // The locked page's text reached the split result.
  assert.match(pdftotext(join(s.root, 'right-api-split', 'x - pages 2.pdf')), /beta/);
});

test('a wrong or missing password is refused by name and nothing is saved', async () => {
  const cases = [
    { given: 'not-it', error: '"x.pdf": the password is wrong' },
    { given: undefined, error: '"x.pdf" is password-protected. Remove the password in your PDF reader and try again' },
    // A password for another upload is no password for this one.
    { given: PASSWORD, at: 5, error: '"x.pdf" is password-protected. Remove the password in your PDF reader and try again' },
  ];
  for (const t of tools) {
    for (const c of cases) {
      const out = join(s.root, 'refused');
      mkdirSync(out, { recursive: true });
      const fields = { ...t.fields, outDir: out };
      if (c.given !== undefined) fields[`password${c.at ?? t.i}`] = c.given;
      const r = await upload(s, t.route, t.files, fields);
      assert.equal(r.status, 400, t.route + JSON.stringify(c));
      assert.equal(r.body.error, c.error, t.route);
      assert.deepEqual(listing(out), [], t.route);
    }
  }
  assert.deepEqual(s.leftovers(), []);
});

test('a password given for a file that needs none changes nothing', async () => {
  const ownerOnly = encrypted(plain, '', 'owner-secret');
  for (const [name, bytes] of [['plain.pdf', plain], ['owner.pdf', ownerOnly]]) {
    const out = join(s.root, 'unneeded-' + name);
    mkdirSync(out);
    const r = await upload(s, '/api/compress', [[name, bytes]], { outDir: out, password0: PASSWORD });
    assert.equal(r.status, 200, JSON.stringify(r.body));
    assertOpen(r.body.files[0]);
  }
});

test('the log never shows a password', async () => {
  await upload(s, '/api/compress', [['x.pdf', locked]], { password0: 'typo-' + PASSWORD });
  await upload(s, '/api/compress', [['x.pdf', locked]], { password0: PASSWORD });
  assert.match(log, /POST \/api\/compress 400: "x\.pdf": the password is wrong/);
  assert.match(log, /POST \/api\/compress 200/);
  assert.doesNotMatch(log, new RegExp(PASSWORD));
});
