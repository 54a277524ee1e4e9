// Protected inputs: with the right password every tool works on them and
// every PDF made from one keeps its protection, as AES-256; a wrong or
// missing password is refused by name. The password never reaches the log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startLoggedServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, encrypted, qpdfCheck, pdftotext, run } from './pdf.mjs';

const PASSWORD = 'Sesame-4711';

let s;
before(async () => {
  s = await startLoggedServer();
  writeFileSync(join(s.root, 'locked.pdf'), locked);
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
  { route: '/api/page-numbers', files: [['x.pdf', locked]], i: 0, want: ['x - numbered.pdf'] },
];

function assertOpen(path) {
  assert.match(run('qpdf', ['--show-encryption', path]), /File is not encrypted/);
  assert.match(qpdfCheck(path), /No syntax or stream encoding errors/);
  assert.match(pdftotext(path), /alpha|beta/);
}

// qpdf's account of a file's encryption as opened with password.
const encryption = (path, password) => run('qpdf', ['--show-encryption', `--password=${password}`, path]);
const permissions = (shown) => shown.split('\n').filter((l) => /: (not )?allowed$/.test(l));
const opensAs = (path, password) => /Supplied password is (\w+) password/.exec(encryption(path, password))?.[1];

// AES-256, readable with password by qpdf and poppler, and nothing without it.
function assertLocked(path, password) {
  const shown = encryption(path, password);
  assert.match(shown, /^R = 6$/m, path);
  assert.match(shown, /^stream encryption method: AESv3$/m, path);
  assert.match(run('qpdf', ['--check', `--password=${password}`, path]), /No syntax or stream encoding errors/);
  const as = opensAs(path, password) === 'owner' ? '-opw' : '-upw';
  assert.match(run('pdftotext', [as, password, path, '-']), /alpha|beta/);
  if (password !== '') assert.throws(() => run('pdfinfo', [path]), path);
}

test('with the right password each tool keeps the protection on every PDF it makes', async () => {
  for (const t of tools) {
    const out = join(s.root, 'right' + t.route.replaceAll('/', '-'));
    mkdirSync(out);
    const r = await upload(s, t.route, t.files, { ...t.fields, outDir: out, [`password${t.i}`]: PASSWORD });
    assert.equal(r.status, 200, t.route + JSON.stringify(r.body));
    assert.ok(r.body.files.length > 0, t.route);
    assert.match(r.body.note, / · (.*; )?"x\.pdf" kept its password$/, t.route);
    if (t.want) assert.deepEqual(listing(out), t.want, t.route);
    for (const f of r.body.files) {
      // Rotate's result of the open input stays open; a merge or an
      // organized document takes the protected input's protection.
      if (f.endsWith('a - rotated.pdf')) { assertOpen(f); continue; }
      assertLocked(f, PASSWORD);
      assert.equal(opensAs(f, PASSWORD), 'user', f);
      // The owner password was never given, so no result has it.
      assert.equal(opensAs(f, 'owner-secret'), undefined, f);
      assert.deepEqual(permissions(encryption(f, PASSWORD)), permissions(encryption(
        join(s.root, 'locked.pdf'), PASSWORD)), f);
    }
    assert.doesNotMatch(JSON.stringify(r.body), new RegExp(PASSWORD));
  }
  // The locked page's text reached the split result.
  assert.match(run('pdftotext', ['-upw', PASSWORD, join(s.root, 'right-api-split', 'x - pages 2.pdf'), '-']), /beta/);
});

// Each kind of protection comes out as AES-256 with the same permissions;
// the owner password stays only when it was the one given.
test('passwords and permissions are kept, whatever the encryption', async () => {
  const cases = [
    { bits: '40', options: ['--print=n', '--modify=n'], given: 'o', owner: true },
    { bits: '128', options: ['--print=low', '--extract=n'], given: 'u', owner: false },
    { bits: '128', options: ['--use-aes=y', '--modify=none'], given: 'u', owner: false },
    { bits: '128', options: ['--use-aes=y', '--print=none'], given: 'o', owner: true },
    { bits: '256', options: ['--print=none', '--modify=form'], given: 'o', owner: true },
    { bits: '256', options: ['--extract=n', '--annotate=n'], given: 'u', owner: false },
  ];
  for (const c of cases) {
    const name = `${c.bits}-${c.given}.pdf`;
    const input = join(s.root, name);
    writeFileSync(input, encrypted(plain, 'u', 'o', c.bits, c.options));
    const r = await upload(s, '/api/rotate', [[name, readFileSync(input)]], { password0: c.given });
    assert.equal(r.status, 200, name + JSON.stringify(r.body));
    assert.equal(r.body.note, `rotated 90° · "${name}" kept its password`);
    const [f] = r.body.files;
    assertLocked(f, c.given);
    assert.deepEqual(permissions(encryption(f, c.given)), permissions(encryption(input, c.given)), name);
    assert.equal(opensAs(f, 'o'), c.owner ? 'owner' : undefined, name);
    // The user password keeps opening it, except after AES-256 opened as
    // owner, whose user password can't be known: the owner's stands in.
    if (c.given === 'u' || c.bits !== '256') assert.equal(opensAs(f, 'u'), 'user', name);
  }
});

test('a merge keeps the protection of its first protected input', async () => {
  const other = encrypted(plain, 'second', 'owner2');
  const r = await upload(s, '/api/merge', [['a.pdf', plain], ['x.pdf', locked], ['y.pdf', other]],
    { password1: PASSWORD, password2: 'second' });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.note, '3 files merged · "x.pdf" kept its password');
  assertLocked(r.body.files[0], PASSWORD);
  assert.equal(opensAs(r.body.files[0], 'second'), undefined);
});

test('a wrong or missing password is refused by name and nothing is saved', async () => {
  const cases = [
    { given: 'not-it', error: 'wrong password for "x.pdf"' },
    { given: undefined, error: '"x.pdf" is password-protected. Type its password in its row' },
    // A password for another upload is no password for this one.
    { given: PASSWORD, at: 5, error: '"x.pdf" is password-protected. Type its password in its row' },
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
  // An owner password alone: the result opens without a password and keeps
  // the permissions, under an owner password of its own.
  const ownerOnly = encrypted(plain, '', 'owner-secret', '256', ['--print=none']);
  for (const [name, bytes, kept] of [['plain.pdf', plain, false], ['owner.pdf', ownerOnly, true]]) {
    const out = join(s.root, 'unneeded-' + name);
    mkdirSync(out);
    const r = await upload(s, '/api/compress', [[name, bytes]], { outDir: out, password0: PASSWORD });
    assert.equal(r.status, 200, JSON.stringify(r.body));
    const [f] = r.body.files;
    if (!kept) { assertOpen(f); continue; }
    assert.match(r.body.note, / · "owner\.pdf" kept its password$/);
    assertLocked(f, '');
    assert.match(encryption(f, ''), /print high resolution: not allowed/);
    assert.equal(opensAs(f, 'owner-secret'), undefined);
  }
});

test('the log never shows a password', async () => {
  await upload(s, '/api/compress', [['x.pdf', locked]], { password0: 'typo-' + PASSWORD });
  await upload(s, '/api/compress', [['x.pdf', locked]], { password0: PASSWORD });
  assert.match(s.log(), /POST \/api\/compress 400: wrong password for "x\.pdf"/);
  assert.match(s.log(), /POST \/api\/compress 200/);
  assert.doesNotMatch(s.log(), new RegExp(PASSWORD));
});
