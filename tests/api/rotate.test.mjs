import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, encrypted, qpdfCheck, pageTexts, ownRotations } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });
afterEach(() => assert.deepEqual(s.leftovers(), []));

const pages = (n) => Array.from({ length: n }, (_, i) => `page ${i + 1}`);

test('angles and page lists', async () => {
  const cases = [
    { degrees: '270', list: '2, 4-6', n: 10, note: 'rotated 270°', want: [0, 270, 0, 270, 270, 270, 0, 0, 0, 0] },
    ...[undefined, 'abc', '0', '45', '90.0', ' 90'].map((degrees) => ({ degrees, n: 2, note: 'rotated 90°', want: [90, 90] })),
    { degrees: '-90', n: 1, note: 'rotated -90°', want: [270] },
    { degrees: '360', n: 2, note: 'rotated 360°', want: [0, 0] },
    { degrees: '450', list: 'l', n: 2, note: 'rotated 450°', want: [0, 90] },
    { degrees: '+180', list: 'odd', n: 3, note: 'rotated 180°', want: [180, 0, 180] },
    { list: '1-3, 9', n: 4, note: 'rotated 90° · page 9 is past the end of "report.pdf", which has 4 pages', want: [90, 90, 90, 0] },
    { list: '2-3,7-8,5', n: 2, note: 'rotated 90° · pages 3, 5 and 7-8 are past the end of "report.pdf", which has 2 pages', want: [0, 90] },
    { list: '1 0', n: 10, note: 'rotated 90°', want: [0, 0, 0, 0, 0, 0, 0, 0, 0, 90] },
    { inherited: 90, degrees: '90', list: '1', n: 2, note: 'rotated 90°', want: [180, 0] },
    { inherited: 90, degrees: '-90', n: 2, note: 'rotated -90°', want: [0, 0] },
    // A stored rotation outside 0..270 counts as readers take it.
    { inherited: 2147483647, degrees: '90', n: 2, note: 'rotated 90°', want: [90, 90] },
    { inherited: -90, degrees: '180', n: 2, note: 'rotated 180°', want: [90, 90] },
  ];
  for (const c of cases) {
    const fields = { outDir: s.outDir };
    if (c.degrees !== undefined) fields.degrees = c.degrees;
    if (c.list !== undefined) fields.pages = c.list;
    const input = makePDF(pages(c.n), { rotate: c.inherited });
    const { status, body } = await upload(s, '/api/rotate', [['report.pdf', input]], fields);
    assert.equal(status, 200, JSON.stringify(c) + JSON.stringify(body));
    assert.equal(body.note, c.note);
    assert.equal(body.files.length, 1);
    assert.match(body.files[0], /\/report - rotated( \(\d+\))?\.pdf$/);
    qpdfCheck(body.files[0]);
    assert.deepEqual(pageTexts(body.files[0]), pages(c.n));
    // Pages that were not selected keep no entry of their own (shown as 0).
    assert.deepEqual(ownRotations(body.files[0]), c.want, JSON.stringify(c));
  }
});

test('bad page lists are refused before any input is looked at', async () => {
  for (const list of ['1;2', '1–3', 'Even', '!', ',', '2,,3', 'l-', 'n', '-']) {
    const { status, body } = await upload(s, '/api/rotate', [['x.pdf', Buffer.from('not a pdf')]], { pages: list });
    assert.equal(status, 400);
    assert.equal(body.error, `couldn't read page list ${JSON.stringify(list)}`);
  }
});

test('failures: page 0, huge numbers, second input; nothing left', async () => {
  const out = join(s.root, 'rollback');
  mkdirSync(out);
  const cases = [
    { files: [['a.pdf', makePDF(pages(3))]], pages: '0-1', error: 'rotating "a.pdf" failed: there is no page 0' },
    // A list that turns no page of one file refuses the run: results land all or none.
    { files: [['a.pdf', makePDF(pages(4))]], pages: ' 9 ', error: 'none of the pages in "9" are in "a.pdf" (4 pages)' },
    { files: [['a.pdf', makePDF(pages(3))], ['b.pdf', makePDF(pages(1))]], pages: 'l-1,3', error: 'none of the pages in "l-1,3" are in "b.pdf" (1 page)' },
    { files: [['a.pdf', makePDF(pages(3))]], pages: '99999999999999999999', error: 'rotating "a.pdf" failed: page number out of range in "99999999999999999999"' },
    { files: [['a.pdf', makePDF(pages(3))], ['b.pdf', makePDF([])]], pages: '', error: '"b.pdf" has no pages that could be read' },
    { files: [['a.pdf', makePDF(pages(3))], ['c.pdf', encrypted(makePDF(pages(1)), 'u', 'o')]], pages: '1', error: '"c.pdf" is password-protected. Type its password in its row' },
    { files: [['d.pdf', makePDF(pages(3)).subarray(0, 200)]], pages: '1', error: /^"d\.pdf" is damaged or uses features Tarvelo can't process \(.+\)$/ },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/rotate', c.files, { pages: c.pages, outDir: out });
    assert.equal(status, 400);
    if (typeof c.error === 'string') assert.equal(body.error, c.error);
    else assert.match(body.error, c.error);
  }
  assert.deepEqual(readdirSync(out), []);
});

test('several files: each one\'s pages past its end are told', async () => {
  const { status, body } = await upload(s, '/api/rotate', [['a.pdf', makePDF(pages(5))], ['b.pdf', makePDF(pages(2))], ['c.pdf', makePDF(pages(3))]],
    { pages: '2-4', outDir: s.outDir });
  assert.equal(status, 200, JSON.stringify(body));
  assert.equal(body.note, 'rotated 90° · pages 3-4 are past the end of "b.pdf", which has 2 pages; page 4 is past the end of "c.pdf", which has 3 pages');
  assert.deepEqual(body.files.map(ownRotations), [[0, 90, 90, 90, 0], [0, 90], [0, 90, 90]]);
  body.files.forEach(qpdfCheck);
});
