import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, pageTexts, pageWords, pdffonts, pdfinfo, pdftotext, qpdfCheck } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });
afterEach(() => assert.deepEqual(s.leftovers(), []));

// Page texts without digits, so that the only numbers on a page are ours.
const pages = (n) => Array.from({ length: n }, (_, i) => `sheet ${'abcdefgh'[i]}`);

async function number(input, fields, name = 'report.pdf') {
  const { status, body } = await upload(s, '/api/page-numbers', [[name, input]], { outDir: s.outDir, ...fields });
  assert.equal(status, 200, JSON.stringify(body));
  assert.equal(body.files.length, 1);
  assert.match(body.files[0], /\/report - numbered( \(\d+\))?\.pdf$/);
  qpdfCheck(body.files[0]);
  pdfinfo(body.files[0]);
  return body.files[0];
}

// Where a word lies on its page as shown, against the spot it was asked for.
function assertAt(word, page, position, margin, why) {
  const [row, col] = position.split('-');
  const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 3, `${why}: ${what} ${got}, want ${want}`);
  if (col === 'left') near(word.xMin, margin, 'left');
  else if (col === 'right') near(word.xMax, page.width - margin, 'right');
  else near((word.xMin + word.xMax) / 2, page.width / 2, 'centre');
  if (row === 'top') near(word.yMin, margin, 'top');
  else near(word.yMax, page.height - margin, 'bottom');
}

test('numbers sit at the spot of the page as shown, on the chosen pages only', async () => {
  const tall = '0 0 300 400';
  const cases = [
    { name: 'plain', shape: { mediaBox: tall }, position: 'bottom-right', want: ['1', '2', '3'] },
    { name: 'turned a quarter', shape: { mediaBox: tall, pageEntries: { 1: '/Rotate 90' } }, position: 'bottom-right', want: ['1', '2', '3'] },
    { name: 'turned by the tree', shape: { mediaBox: tall, rotate: 270 }, position: 'top-center', want: ['1', '2', '3'] },
    { name: 'cropped off the origin', shape: { mediaBox: tall, pageEntries: { 0: '/CropBox [120 100 280 350]', 2: '/CropBox [20 100 290 390] /Rotate 180' } },
      position: 'top-left', want: ['1', '2', '3'] },
    { name: 'some pages', shape: { mediaBox: tall }, position: 'bottom-left', pages: 'even, 5', want: [null, '1', null, '2'], n: 4,
      note: 'page numbers added · page 5 is past the end of "report.pdf", which has 4 pages' },
    { name: 'first number and total', shape: {}, position: 'bottom-center', pages: '2-3', start: '5', format: 'Page {n} of {total}',
      want: [null, 'Page 5 of 6', 'Page 6 of 6'] },
    { name: 'slash preset, own margin', shape: {}, position: 'top-right', format: '{n} / {total}', margin: '40', fontSize: '14',
      want: ['1 / 3', '2 / 3', '3 / 3'] },
  ];
  for (const c of cases) {
    const margin = Number(c.margin ?? 28);
    const fields = { position: c.position };
    for (const k of ['pages', 'start', 'format', 'margin', 'fontSize']) if (c[k] !== undefined) fields[k] = c[k];
    const out = await number(makePDF(pages(c.n ?? 3), c.shape), fields);
    const texts = pageTexts(out);
    pageWords(out).forEach((page, i) => {
      const why = `${c.name}, page ${i + 1}`;
      const own = pages(c.n ?? 3)[i];
      const found = page.words.filter((w) => !own.split(' ').includes(w.text));
      if (c.want[i] === null) {
        assert.equal(texts[i], own, why);
        return;
      }
      assert.deepEqual(found.map((w) => w.text).join(' '), c.want[i], why);
      const box = {
        xMin: Math.min(...found.map((w) => w.xMin)), xMax: Math.max(...found.map((w) => w.xMax)),
        yMin: Math.min(...found.map((w) => w.yMin)), yMax: Math.max(...found.map((w) => w.yMax)),
      };
      assertAt(box, page, c.position, margin, why);
      // Plain text puts a lone slash tight against its neighbours.
      assert.ok(texts[i].replace(/\s/g, '').includes(c.want[i].replace(/\s/g, '')), `${why}: ${texts[i]}`);
    });
  }
});

test('patterns in other scripts come back as text, in embedded fonts', async () => {
  const cases = [
    { format: 'صفحة {n}', want: ['صفحة', '2'] },
    { format: '第{n}页', want: ['第2页'] },
    // Above U+FFFF no font is looked for: shown as "?", and told.
    { format: '{n} \u{1F600}', want: ['2', '?'], note: ' · 1 character(s) of the format have no font on this PC and show as ?' },
  ];
  for (const { format, want, note = '' } of cases) {
    const { status, body } = await upload(s, '/api/page-numbers', [['report.pdf', makePDF(pages(2))]], { outDir: s.outDir, format });
    assert.equal(status, 200, JSON.stringify(body));
    assert.equal(body.note, `page numbers added${note}`);
    const out = body.files[0];
    qpdfCheck(out);
    pdfinfo(out);
    const text = pdftotext(out).split('\f')[1];
    for (const piece of want) assert.ok(text.includes(piece), `${format}: ${text}`);
    for (const row of pdffonts(out).filter((r) => !r.startsWith('Helvetica'))) assert.match(row, /TrueType .* yes yes yes/, row);
  }
});

test('a thousand pages grow by little each', async () => {
  const input = makePDF(Array.from({ length: 1000 }, () => 'sheet'), { compress: true });
  const out = await number(input, { format: 'Page {n} of {total}' });
  assert.ok(pdftotext(out).includes('Page 1000 of 1000'));
  const perPage = (statSync(out).size - input.length) / 1000;
  assert.ok(perPage <= 200, `${perPage} bytes a page`);
});

test('bad fields and page lists are refused, and nothing is saved', async () => {
  const out = join(s.root, 'refused');
  mkdirSync(out);
  const cases = [
    { fields: { position: 'middle' }, error: 'unknown position "middle"' },
    { fields: { format: 'Page' }, error: 'the format "Page" has no {n} where the page number goes' },
    { fields: { format: '{N} of {total}' }, error: 'the format "{N} of {total}" has no {n} where the page number goes' },
    { fields: { format: '{n}'.padEnd(201, '-') }, error: 'the format is longer than 200 characters' },
    { fields: { start: '-1' }, error: 'the first number "-1" is not a whole number from 0 to 999999999' },
    { fields: { start: '1.5' }, error: 'the first number "1.5" is not a whole number from 0 to 999999999' },
    { fields: { pages: '1;2' }, error: 'couldn\'t read page list "1;2"' },
    { fields: { pages: '0-1' }, error: 'there is no page 0' },
    { fields: { pages: '7' }, error: 'none of the pages in "7" are in "a.pdf" (3 pages)' },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/page-numbers', [['a.pdf', makePDF(pages(3))]], { outDir: out, ...c.fields });
    assert.equal(status, 400, JSON.stringify(c));
    assert.equal(body.error, c.error);
  }
  assert.deepEqual(readdirSync(out), []);
});
