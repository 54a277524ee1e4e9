// Protect and Unlock: AES-256 with the chosen passwords and permissions,
// as qpdf and poppler read it; protection taken off with either password,
// or with none where an owner password alone restricts the file. No
// password reaches the log.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startLoggedServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, encrypted, qpdfCheck, pdftotext, run } from './pdf.mjs';

let s;
before(async () => { s = await startLoggedServer(); });
after(async () => { await s.stop(); });
afterEach(() => assert.deepEqual(s.leftovers(), []));

const plain = makePDF(['alpha', 'beta']);
const listing = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);
let folders = 0;
const freshDir = () => {
  const dir = join(s.root, `out-${folders++}`);
  mkdirSync(dir);
  return dir;
};

// qpdf's account of a file's encryption as opened with password.
const encryption = (path, password) => run('qpdf', ['--show-encryption', `--password=${password}`, path]);
const opensAs = (path, password) => /Supplied password is (\w+) password/.exec(encryption(path, password))?.[1];
// The permissions qpdf reads, as the names of those allowed.
const QPDF_NAMES = {
  'print low resolution': 'print', 'print high resolution': 'print-high', 'extract for any purpose': 'copy',
  'modify other': 'edit', 'modify forms': 'forms', 'modify annotations': 'comment', 'modify document assembly': 'assemble',
};
const allowed = (shown) => shown.split('\n').map((l) => /^(.*): allowed$/.exec(l)?.[1])
  .filter((k) => QPDF_NAMES[k]).map((k) => QPDF_NAMES[k]).sort();

function assertOpen(path) {
  assert.match(run('qpdf', ['--show-encryption', path]), /File is not encrypted/, path);
  assert.match(qpdfCheck(path), /No syntax or stream encoding errors/);
  assert.match(pdftotext(path), /alpha[\s\S]*beta/);
}

test('Protect writes AES-256 R6 with the chosen passwords and permissions', async () => {
  const cases = [
    { open: 'Open-Sesame-1', owner: 'Owner-99', allow: 'print,copy', want: ['copy', 'print'],
      note: 'protected with AES-256 and a password to open · allowed: printing and copying' },
    { open: 'zwölf €', owner: '', allow: 'print-high, edit,forms,comment,assemble',
      want: ['assemble', 'comment', 'edit', 'forms', 'print', 'print-high'],
      note: 'protected with AES-256 and a password to open · allowed: printing in high quality, editing, filling forms, commenting and assembling pages' },
    // Permissions only: the file opens without a password.
    { open: '', owner: 'Owner-99', allow: 'copy', want: ['copy'],
      note: 'protected with AES-256, opens without a password · allowed: copying' },
    { open: '', owner: '', want: [],
      note: 'protected with AES-256, opens without a password · nothing allowed but reading' },
  ];
  for (const c of cases) {
    const out = freshDir();
    const fields = { openPassword: c.open, ownerPassword: c.owner, outDir: out };
    if (c.allow !== undefined) fields.allow = c.allow;
    const r = await upload(s, '/api/protect', [['report.pdf', plain]], fields);
    assert.equal(r.status, 200, JSON.stringify(c) + JSON.stringify(r.body));
    assert.equal(r.body.note, c.note);
    assert.deepEqual(listing(out), ['report - protected.pdf']);
    const [f] = r.body.files;
    const shown = encryption(f, c.open);
    assert.match(shown, /^R = 6$/m);
    assert.match(shown, /^stream encryption method: AESv3$/m);
    assert.match(shown, /^file encryption method: AESv3$/m);
    assert.deepEqual(allowed(shown), c.want, JSON.stringify(c));
    assert.match(run('qpdf', ['--check', `--password=${c.open}`, f]), /No syntax or stream encoding errors/);
    assert.match(run('pdftotext', ['-upw', c.open, f, '-']), /alpha[\s\S]*beta/);
    if (c.open) {
      assert.throws(() => run('pdftotext', [f, '-']), /Incorrect password/);
      assert.equal(opensAs(f, c.open), 'user');
    }
    if (c.owner) assert.equal(opensAs(f, c.owner), 'owner');
    assert.doesNotMatch(JSON.stringify(r.body), new RegExp(c.open || c.owner || '^$'));
  }
});

test('Protect replaces the protection of a protected input, given its password', async () => {
  const out = freshDir();
  const r = await upload(s, '/api/protect', [['a.pdf', plain], ['x.pdf', encrypted(plain, 'old-pw', 'old-owner')]],
    { openPassword: 'new-pw', allow: 'print', password1: 'old-pw', outDir: out });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.note,
    'protected with AES-256 and a password to open · allowed: printing; "x.pdf" had a password, now replaced');
  assert.deepEqual(listing(out), ['a - protected.pdf', 'x - protected.pdf']);
  for (const f of r.body.files) {
    assert.equal(opensAs(f, 'new-pw'), 'user');
    assert.equal(opensAs(f, 'old-pw'), undefined);
    assert.equal(opensAs(f, 'old-owner'), undefined);
    assert.deepEqual(allowed(encryption(f, 'new-pw')), ['print']);
  }
});

const userLocked = encrypted(plain, 'user-pw', 'owner-pw');
const ownerOnly = encrypted(plain, '', 'owner-pw', '256', ['--print=none', '--extract=n']);

test('Unlock takes the protection off with either password, or none for an owner password alone', async () => {
  const cases = [
    { files: [['x.pdf', userLocked]], fields: { password0: 'user-pw' }, note: 'unlocked 1 PDF · "x.pdf" had a password to open' },
    { files: [['x.pdf', userLocked]], fields: { password0: 'owner-pw' }, note: 'unlocked 1 PDF · "x.pdf" had a password to open' },
    { files: [['old.pdf', encrypted(plain, 'u', 'o', '128')]], fields: { password0: 'u' },
      note: 'unlocked 1 PDF · "old.pdf" had a password to open' },
    { files: [['o.pdf', ownerOnly], ['x.pdf', userLocked]], fields: { password1: 'user-pw' },
      note: 'unlocked 2 PDFs · "o.pdf" had an owner password only; "x.pdf" had a password to open' },
  ];
  for (const c of cases) {
    const out = freshDir();
    const r = await upload(s, '/api/unlock', c.files, { ...c.fields, outDir: out });
    assert.equal(r.status, 200, JSON.stringify(c.fields) + JSON.stringify(r.body));
    assert.equal(r.body.note, c.note);
    assert.deepEqual(listing(out), c.files.map(([n]) => n.replace('.pdf', ' - unlocked.pdf')).sort());
    for (const f of r.body.files) assertOpen(f);
  }
});

test('refusals: wrong or missing passwords, bad options, nothing to unlock; nothing saved', async () => {
  const cases = [
    { route: '/api/unlock', files: [['x.pdf', userLocked]], fields: { password0: 'guess' }, error: 'wrong password for "x.pdf"' },
    { route: '/api/unlock', files: [['x.pdf', userLocked]], fields: {},
      error: '"x.pdf" is password-protected. Type its password in its row' },
    { route: '/api/unlock', files: [['o.pdf', ownerOnly], ['plain.pdf', plain]], fields: {},
      error: '"plain.pdf" has no password to remove' },
    { route: '/api/protect', files: [['x.pdf', userLocked]], fields: { openPassword: 'n', password0: 'guess' },
      error: 'wrong password for "x.pdf"' },
    { route: '/api/protect', files: [['x.pdf', plain]], fields: { allow: 'print,scan' },
      error: 'couldn\'t read permission "scan": use print, print-high, copy, edit, forms, comment or assemble' },
    { route: '/api/protect', files: [['x.pdf', plain]], fields: { openPassword: 'same', ownerPassword: 'same' },
      error: 'the owner password is the same as the password to open, so the permissions would hold for no one. ' +
        'Choose another owner password, or leave it empty' },
    { route: '/api/protect', files: [['x.pdf', plain]], fields: { openPassword: 'a\0b' },
      error: 'the password to open can\'t contain a NUL character' },
  ];
  for (const c of cases) {
    const out = freshDir();
    const r = await upload(s, c.route, c.files, { ...c.fields, outDir: out });
    assert.equal(r.status, 400, c.route + JSON.stringify(c.fields));
    assert.equal(r.body.error, c.error);
    assert.deepEqual(listing(out), []);
  }
});

test('the log never shows a password', async () => {
  const secrets = ['Log-Open-31', 'Log-Owner-32', 'user-pw', 'Log-Typo-33'];
  await upload(s, '/api/protect', [['a.pdf', plain]], { openPassword: secrets[0], ownerPassword: secrets[1] });
  await upload(s, '/api/protect', [['a.pdf', plain]], { openPassword: secrets[0], ownerPassword: secrets[0] });
  await upload(s, '/api/unlock', [['x.pdf', userLocked]], { password0: secrets[2] });
  await upload(s, '/api/unlock', [['x.pdf', userLocked]], { password0: secrets[3] });
  assert.match(s.log(), /POST \/api\/protect 200/);
  assert.match(s.log(), /POST \/api\/unlock 400: wrong password for "x\.pdf"/);
  for (const secret of secrets) assert.doesNotMatch(s.log(), new RegExp(secret));
});
