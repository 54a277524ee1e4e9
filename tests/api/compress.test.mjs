import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, encrypted, qpdfCheck, pageTexts, imageList, photoPDF, run } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });
afterEach(() => assert.deepEqual(s.leftovers(), []));

const pages = (n) => Array.from({ length: n }, (_, i) => `page ${i + 1}`);

// The size wording of the notes.
function human(n) {
  if (n >= 2 ** 30) return `${(n / 2 ** 30).toFixed(1)} GB`;
  if (n >= 2 ** 20) return `${(n / 2 ** 20).toFixed(1)} MB`;
  if (n >= 1024) return `${Math.round(n / 1024)} KB`;
  return `${n} B`;
}

// An input that our rewrite can't beat: already packed by qpdf, without
// the information dictionary that every written document gets.
function packed(texts) {
  const dir = join(s.root, 'packed');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'in.pdf'), makePDF(texts));
  run('qpdf', ['--object-streams=generate', '--compress-streams=y', join(dir, 'in.pdf'), join(dir, 'out.pdf')]);
  return readFileSync(join(dir, 'out.pdf'));
}

test('shrinks copies of one image, keeps the pages and the image data', async () => {
  const input = makePDF(pages(6), { noise: 20000, sameImage: true });
  const { status, body } = await upload(s, '/api/compress', [['report.pdf', input]], { outDir: s.outDir });
  assert.equal(status, 200, JSON.stringify(body));
  assert.deepEqual(body.files, [join(s.outDir, 'report - compressed.pdf')]);
  assert.equal(body.dir, s.outDir);
  const out = body.files[0];
  const size = statSync(out).size;
  assert.ok(size < input.length / 3, `${size} of ${input.length}`);
  const pct = Math.round((100 * (input.length - size)) / input.length);
  assert.equal(body.note, `${human(input.length)} → ${human(size)} (${pct}% smaller)`);
  qpdfCheck(out);
  assert.deepEqual(pageTexts(out), pages(6));
  // Six pages draw it, one copy is stored.
  const objects = new Set(imageList(out).map((l) => l.trim().split(/\s+/)[10]));
  assert.equal(imageList(out).length, 6);
  assert.equal(objects.size, 1);
  const again = await upload(s, '/api/compress', [['report.pdf', input]], { outDir: s.outDir });
  assert.deepEqual(again.body.files, [join(s.outDir, 'report - compressed (2).pdf')]);
});

test('an input the rewrite does not beat is saved unchanged', async () => {
  const input = packed(pages(2));
  const { status, body } = await upload(s, '/api/compress', [['tight.pdf', input]], { outDir: s.outDir });
  assert.equal(status, 200, JSON.stringify(body));
  // The prepared input: its header version relaxed to 1.7, nothing else.
  const prepared = Buffer.from(input);
  prepared.write('%PDF-1.7', 0, 'latin1');
  assert.equal(input.subarray(0, 8).toString('latin1'), '%PDF-1.5');
  assert.deepEqual(readFileSync(body.files[0]), prepared);
  assert.equal(body.note, `${human(input.length)} → ${human(input.length)} (already well optimized)`);
});

test('two inputs: totals over both, results in upload order', async () => {
  const shrinks = makePDF(pages(4), { noise: 10000, sameImage: true });
  const tight = packed(pages(1));
  const { status, body } = await upload(s, '/api/compress', [['a.pdf', shrinks], ['b.pdf', tight]], { outDir: s.outDir });
  assert.equal(status, 200, JSON.stringify(body));
  assert.deepEqual(body.files, [join(s.outDir, 'a - compressed.pdf'), join(s.outDir, 'b - compressed.pdf')]);
  const before = shrinks.length + tight.length;
  const after = statSync(body.files[0]).size + tight.length;
  const pct = Math.round((100 * (before - after)) / before);
  assert.equal(body.note, `${human(before)} → ${human(after)} (${pct}% smaller)`);
  for (const f of body.files) qpdfCheck(f);
});

test('failures: nothing saved, first result taken back', async () => {
  const out = join(s.root, 'rollback');
  mkdirSync(out);
  const cases = [
    // A document without pages compresses but fails the publisher's check.
    { files: [['a.pdf', makePDF(pages(2))], ['b.pdf', makePDF([])]], error: '"b.pdf" has no pages that could be read' },
    { files: [['a.pdf', makePDF(pages(2))], ['c.pdf', Buffer.from('%PDF-1.4\ngarbage')]], error: /^"c\.pdf" is damaged or uses features Tarvelo can't process \(.+\)$/ },
    { files: [['d.pdf', encrypted(makePDF(pages(1)), 'u', 'o')]], error: '"d.pdf" is password-protected. Type its password in its row' },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/compress', c.files, { outDir: out });
    assert.equal(status, 400);
    if (typeof c.error === 'string') assert.equal(body.error, c.error);
    else assert.match(body.error, c.error);
  }
  assert.deepEqual(readdirSync(out), []);
});

test('level smaller re-encodes large images and says how many', async () => {
  const input = photoPDF();
  const { status, body } = await upload(s, '/api/compress', [['photo.pdf', input]], { outDir: s.outDir, level: 'smaller' });
  assert.equal(status, 200, JSON.stringify(body));
  const out = body.files[0];
  const size = statSync(out).size;
  assert.ok(size * 3 < input.length, `${size} of ${input.length}`);
  const pct = Math.round((100 * (input.length - size)) / input.length);
  assert.equal(body.note, `${human(input.length)} → ${human(size)} (${pct}% smaller) · images re-encoded: 1`);
  qpdfCheck(out);
  assert.deepEqual(pageTexts(out), ['page 1']);
  // 150 pixels per inch of the inch it is drawn at, grey as it came.
  const [line] = imageList(out);
  assert.deepEqual(line.trim().split(/\s+/).slice(3, 7), ['150', '150', 'gray', '1']);
});

test('the level: lossless by default, what can\'t shrink saved unchanged at either level', async () => {
  const input = packed(pages(2));
  const prepared = Buffer.from(input);
  prepared.write('%PDF-1.7', 0, 'latin1');
  for (const level of [undefined, 'lossless', 'smaller']) {
    const fields = level ? { outDir: s.outDir, level } : { outDir: s.outDir };
    const { status, body } = await upload(s, '/api/compress', [['tight.pdf', input]], fields);
    assert.equal(status, 200, JSON.stringify(body));
    assert.deepEqual(readFileSync(body.files[0]), prepared, level);
    assert.equal(body.note, `${human(input.length)} → ${human(input.length)} (already well optimized)`, level);
  }
  const photo = photoPDF();
  const lossless = await upload(s, '/api/compress', [['photo.pdf', photo]], { outDir: s.outDir });
  assert.equal(lossless.status, 200, JSON.stringify(lossless.body));
  assert.doesNotMatch(lossless.body.note, /re-encoded/);
  const [line] = imageList(lossless.body.files[0]);
  assert.deepEqual(line.trim().split(/\s+/).slice(3, 5), ['600', '600']);
});

test('an unknown level is refused before anything is read', async () => {
  const out = join(s.root, 'badlevel');
  mkdirSync(out);
  for (const level of ['best', 'Smaller', ' lossless']) {
    const { status, body } = await upload(s, '/api/compress', [['a.pdf', makePDF(pages(1))]], { outDir: out, level });
    assert.equal(status, 400);
    assert.equal(body.error, `couldn't read level "${level}": use lossless or smaller`);
  }
  assert.deepEqual(readdirSync(out), []);
});
