import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { basename, join } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, encrypted, qpdfCheck, qpdfJSON, pageCount, pageTexts, imageList } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });
afterEach(() => assert.deepEqual(s.leftovers(), []));

const pages = (n, word = 'page') => Array.from({ length: n }, (_, i) => `${word} ${i + 1}`);

// Each saved part passes outside readers and shows the expected pages.
function expectParts(files, texts) {
  assert.equal(files.length, texts.length);
  files.forEach((f, i) => {
    qpdfCheck(f);
    assert.deepEqual(pageTexts(f), texts[i], f);
  });
}

test('every N pages: parts in byte-wise label order in a new folder', async () => {
  const cases = [
    { n: 12, span: '1', labels: ['1', '10', '11', '12', '2', '3', '4', '5', '6', '7', '8', '9'] },
    { n: 10, span: '3', labels: ['1-3', '10', '4-6', '7-9'] },
    { n: 2, span: '5', labels: ['1-2'] },
    // Enough parts to be written on every core.
    { n: 40, span: '2', labels: Array.from({ length: 20 }, (_, k) => `${2 * k + 1}-${2 * k + 2}`).sort() },
    { n: 3, span: '999999', labels: ['1-3'] },
    ...['0', '-3', 'abc', '', ' 2', '2.0'].map((span) => ({ n: 3, span, labels: ['1', '2', '3'] })),
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', makePDF(pages(c.n))]], { span: c.span, outDir: s.outDir });
    assert.equal(status, 200, `span ${c.span}: ${JSON.stringify(body)}`);
    assert.equal(basename(body.dir).startsWith('report - split'), true);
    assert.deepEqual(body.files.map((f) => basename(f)), c.labels.map((l) => `report - page ${l}.pdf`));
    assert.ok(body.files.every((f) => f.startsWith(body.dir + '/')));
    assert.equal(body.note, `${c.labels.length} file(s) created`);
    expectParts(body.files, c.labels.map((l) => {
      const [from, thru = from] = l.split('-').map(Number);
      return Array.from({ length: thru - from + 1 }, (_, i) => `page ${from + i}`);
    }));
  }
  // Every run above made a new folder next to the first one.
  assert.ok(existsSync(join(s.outDir, 'report - split (2)')));
});

test('split parts carry only the images of their own pages', async () => {
  const input = makePDF(pages(8), { noise: 30000, shared: true });
  const { status, body } = await upload(s, '/api/split', [['big.pdf', input]], { span: '2' });
  assert.equal(status, 200, JSON.stringify(body));
  let total = 0;
  for (const f of body.files) {
    assert.equal(pageCount(f), 2);
    assert.equal(imageList(f).length, 2, f);
    total += statSync(f).size;
  }
  assert.ok(total < input.length * 1.1, `parts ${total} bytes, input ${input.length}`);
});

test('two inputs: a folder each, dir is the target folder', async () => {
  const { status, body } = await upload(s, '/api/split',
    [['a.pdf', makePDF(pages(2, 'first'))], ['b.pdf', makePDF(pages(3, 'second'))]], { mode: 'Range', outDir: s.outDir });
  assert.equal(status, 200, JSON.stringify(body));
  assert.equal(body.dir, s.outDir);
  assert.equal(body.note, '5 file(s) created');
  assert.deepEqual(body.files.map((f) => f.slice(s.outDir.length + 1)), [
    'a - split/a - page 1.pdf', 'a - split/a - page 2.pdf',
    'b - split/b - page 1.pdf', 'b - split/b - page 2.pdf', 'b - split/b - page 3.pdf',
  ]);
  expectParts(body.files, [['first 1'], ['first 2'], ['second 1'], ['second 2'], ['second 3']]);
});

test('extract: the selected pages in page order, named by the list', async () => {
  const cases = [
    { list: '2-3, 1', name: 'report - pages 2-3_1.pdf', texts: ['page 1', 'page 2', 'page 3'] },
    { list: ' even ', name: 'report - pages even.pdf', texts: ['page 2', 'page 4'] },
    { list: '1-,!4', name: 'report - pages 1-_!4.pdf', texts: ['page 1', 'page 2', 'page 3', 'page 5'] },
    { list: 'l-1-', name: 'report - pages l-1-.pdf', texts: ['page 4', 'page 5'] },
    { list: '1 3', n: 13, name: 'report - pages 13.pdf', texts: ['page 13'] },
    { list: '0-2', name: 'report - pages 0-2.pdf', texts: ['page 1', 'page 2'] },
    { list: '5,1', name: 'report - pages 5_1.pdf', texts: ['page 1', 'page 5'] },
    { list: '1-3,9', n: 4, name: 'report - pages 1-3_9.pdf', texts: ['page 1', 'page 2', 'page 3'],
      note: '1 file(s) created · page 9 is past the end of "report.pdf", which has 4 pages' },
    { list: '4-6, 9-12', name: 'report - pages 4-6_9-12.pdf', texts: ['page 4', 'page 5'],
      note: '1 file(s) created · pages 6 and 9-12 are past the end of "report.pdf", which has 5 pages' },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', makePDF(pages(c.n ?? 5))]],
      { mode: 'range', pages: c.list, outDir: s.outDir });
    assert.equal(status, 200, `${c.list}: ${JSON.stringify(body)}`);
    assert.equal(body.dir, s.outDir);
    assert.equal(body.note, c.note ?? '1 file(s) created');
    assert.deepEqual(body.files, [join(s.outDir, c.name)]);
    qpdfCheck(body.files[0]);
    assert.deepEqual(pageTexts(body.files[0]), c.texts);
  }
});

test('extract failures: messages, nothing saved', async () => {
  const out = join(s.root, 'failures');
  mkdirSync(out);
  const cases = [
    { pages: '9', error: 'the converter produced an empty file for report - pages 9.pdf' },
    { pages: '0', error: 'the converter produced an empty file for report - pages 0.pdf' },
    { pages: '', error: 'enter the pages to extract, e.g. 1-3,5' },
    { pages: ' \t ', error: 'enter the pages to extract, e.g. 1-3,5' },
    ...['1-3;5', '1–3', 'Even', '!', ',1', '1,,2', 'L', 'abc'].map((p) => ({ pages: p, error: `couldn't read page list ${JSON.stringify(p)}` })),
    { pages: '99999999999999999999', error: 'extract from "report.pdf" failed: page number out of range in "99999999999999999999"' },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', makePDF(pages(5))]],
      { mode: 'range', pages: c.pages, outDir: out });
    assert.equal(status, 400, c.pages);
    assert.equal(body.error, c.error);
  }
  assert.deepEqual(readdirSync(out), []);
});

test('extract: the page list is read before any input is prepared', async () => {
  const cases = [
    { pages: '2,,3', error: 'couldn\'t read page list "2,,3"' },
    { pages: ' ', error: 'enter the pages to extract, e.g. 1-3,5' },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/split', [['x.pdf', Buffer.from('not a pdf')]], { mode: 'range', pages: c.pages });
    assert.equal(status, 400);
    assert.equal(body.error, c.error);
  }
});

test('a failing second input takes back the first input\'s results', async () => {
  const out = join(s.root, 'rollback');
  mkdirSync(out);
  const extract = await upload(s, '/api/split', [['a.pdf', makePDF(pages(5))], ['b.pdf', makePDF(pages(2))]],
    { mode: 'range', pages: '4', outDir: out });
  assert.equal(extract.status, 400);
  assert.equal(extract.body.error, 'the converter produced an empty file for b - pages 4.pdf');
  // A document without pages is refused before any part is written.
  const split = await upload(s, '/api/split', [['a.pdf', makePDF(pages(3))], ['b.pdf', makePDF([])]], { outDir: out });
  assert.equal(split.status, 400);
  assert.equal(split.body.error, '"b.pdf" has no pages that could be read');
  // The new folder of the first input's parts goes too.
  const marked = await upload(s, '/api/split', [['a.pdf', makePDF(pages(3), { outline: ['one', 'two'] })], ['b.pdf', makePDF(pages(2))]],
    { mode: 'bookmarks', outDir: out });
  assert.equal(marked.status, 400);
  assert.equal(marked.body.error, '"b.pdf" has no bookmarks to split at');
  assert.deepEqual(readdirSync(out), []);
});

test('bad inputs: damaged and password-protected', async () => {
  const cases = [
    { file: Buffer.from('this is not a pdf at all'), error: /^"x\.pdf" isn't a PDF \(it looks like plain text\)$/ },
    { file: makePDF(pages(2)).subarray(0, 300), error: /^"x\.pdf" is damaged or uses features Tarvelo can't process \(.+\)$/ },
    { file: encrypted(makePDF(pages(2)), 'user', 'owner'), error: /^"x\.pdf" is password-protected\. Type its password in its row$/ },
  ];
  for (const c of cases) {
    for (const mode of ['every', 'range']) {
      const { status, body } = await upload(s, '/api/split', [['x.pdf', c.file]], { mode, pages: '1', outDir: s.outDir });
      assert.equal(status, 400);
      assert.match(body.error, c.error);
    }
  }
  assert.deepEqual(readdirSync(s.outDir).filter((f) => f.startsWith('x')), []);
});

// A PDF of a catalog and the given objects from 2 0 R on, the root of the
// page tree; written without a cross-reference table, which qpdf rebuilds.
function rawPDF(objects) {
  const body = objects.map((o, i) => `${i + 2} 0 obj ${o} endobj\n`).join('');
  return Buffer.from(`%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n${body}trailer << /Root 1 0 R >>\n%%EOF\n`);
}
const node = (kids, count = 1) => `<< /Type /Pages /Kids [${kids}] /Count ${count} >>`;
const onePage = '<< /Type /Page /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>';
const draw = 'BT /F1 24 Tf 30 150 Td (p) Tj ET';
const pageObjects = [onePage, `<< /Length ${draw.length} >> stream\n${draw}\nendstream`,
  '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
const repeated = (n) => rawPDF([node('3 0 R '.repeat(n), n), ...pageObjects]);

test('crafted page trees and too many parts are refused before any work', async () => {
  const damaged = (why) => `"x.pdf" is damaged or uses features Tarvelo can't process (${why})`;
  const cases = [
    { name: 'a page repeated 100,000 times', file: repeated(100000),
      error: '"x.pdf" has more than 50000 pages, the most Tarvelo opens in one document. Try a shorter document' },
    { name: 'a loop', file: rawPDF([node('3 0 R'), node('2 0 R')]), error: damaged('its page tree loops or repeats a branch') },
    { name: 'deep nesting', file: rawPDF(Array.from({ length: 20000 }, (_, i) => node(`${i + 3} 0 R`)).concat(pageObjects)),
      error: damaged('its page tree is nested more than 1000 levels deep') },
    { name: '5,001 parts', file: repeated(5001), span: '1',
      error: 'splitting every 1 page(s) would make 5001 files, more than one result may hold (limit 5000). Choose a larger span or a page range' },
    { name: '5,002 parts of two inputs', file: repeated(4999), second: repeated(3),
      error: 'splitting every 1 page(s) would make 5002 files, more than one result may hold (limit 5000). Choose a larger span or a page range' },
  ];
  for (const c of cases) {
    const files = [['x.pdf', c.file]];
    if (c.second) files.push(['y.pdf', c.second]);
    const { status, body } = await upload(s, '/api/split', files, { span: c.span || '1', outDir: s.outDir });
    assert.equal(status, 400, c.name);
    assert.equal(body.error, c.error, c.name);
  }
  assert.deepEqual(readdirSync(s.outDir).filter((f) => f.startsWith('x')), []);
});

test('a million claimed pages: the pages that are there are split', async () => {
  const { status, body } = await upload(s, '/api/split', [['claims.pdf', rawPDF([node('3 0 R', 1000000), ...pageObjects])]],
    { span: '1', outDir: s.outDir });
  assert.equal(status, 200, JSON.stringify(body));
  expectParts(body.files, [['p']]);
});

test('a form field goes with the page that shows it', async () => {
  const input = makePDF(pages(3), { field: { name: 'who', value: 'Ann' } });
  for (const [fields, holder] of [[{ span: '1' }, 0], [{ mode: 'range', pages: '1,3' }, 0]]) {
    const { status, body } = await upload(s, '/api/split', [['form.pdf', input]], fields);
    assert.equal(status, 200, JSON.stringify(body));
    body.files.forEach((f, i) => {
      qpdfCheck(f);
      const names = qpdfJSON(f, 'acroform').fields.map((x) => x.fullname);
      assert.deepEqual(names, i === holder ? ['who'] : [], f);
    });
  }
});

// The split folder's files as [name, page texts], each checked by outside readers.
function folderParts(body) {
  return body.files.map((f) => {
    qpdfCheck(f);
    assert.ok(f.startsWith(body.dir + '/'), f);
    return [basename(f), pageTexts(f)];
  });
}

test('ranges: a file per group, named after it', async () => {
  const cases = [
    { n: 8, groups: '1-3; 5 ;7-l', want: [['1-3', [1, 2, 3]], ['5', [5]], ['7-l', [7, 8]]] },
    { n: 4, groups: '2;2, 1', want: [['2', [2]], ['2_1', [1, 2]]] },
    { n: 4, groups: '2;2', want: [['2', [2]], ['2 (2)', [2]]] },
    { n: 4, groups: 'odd;1-3,9', want: [['odd', [1, 3]], ['1-3_9', [1, 2, 3]]],
      note: '2 file(s) created · page 9 is past the end of "report.pdf", which has 4 pages' },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', makePDF(pages(c.n))]], { mode: 'ranges', pages: c.groups });
    assert.equal(status, 200, `${c.groups}: ${JSON.stringify(body)}`);
    assert.match(basename(body.dir), /^report - split/);
    assert.equal(body.note, c.note ?? `${c.want.length} file(s) created`);
    assert.deepEqual(folderParts(body), c.want.map(([label, nums]) => [`report - pages ${label}.pdf`, nums.map((p) => `page ${p}`)]));
  }
});

test('ranges refused: nothing saved', async () => {
  const out = join(s.root, 'ranges-refused');
  mkdirSync(out);
  const cases = [
    ['1-3;9', 'the page group "9" selects no page of "report.pdf", which has 5 pages'],
    ['1-3;0', 'the page group "0" selects no page of "report.pdf", which has 5 pages'],
    ['1-3;;5', 'couldn\'t read page list "1-3;;5"'],
    ['1-3;', 'couldn\'t read page list "1-3;"'],
    ['1;x', 'couldn\'t read page list "1;x"'],
    [' ', 'enter the page groups, one file each, e.g. 1-3;5;7-l'],
  ];
  for (const [groups, error] of cases) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', makePDF(pages(5))]], { mode: 'ranges', pages: groups, outDir: out });
    assert.equal(status, 400, groups);
    assert.equal(body.error, error);
  }
  assert.deepEqual(readdirSync(out), []);
});

// Outline items as [title, page from 1 or null, [kids]].
const marks = (items) => items.map((o) => (o.kids.length ? [o.title, o.destpageposfrom1, marks(o.kids)] : [o.title, o.destpageposfrom1]));

test('at bookmarks: a part per bookmark of the level, keeping the bookmarks inside it', async () => {
  const outline = [
    { title: 'Chapter 1: Start', page: 2, kids: [{ title: '1.1 Scope', page: 3 }, { title: '1.2 Terms', page: 4 }] },
    { title: 'Chapter 2/Notes', page: 5, kids: [{ title: '2.1 Detail', page: 6 }] },
    { title: 'chapter 1: start', page: 8 },
  ];
  const input = makePDF(pages(10), { outline });
  const cases = [
    { level: '1', parts: [
      ['report - page 1-2.pdf', [1, 2], []],
      ['Chapter 1_ Start.pdf', [3, 4, 5], [['Chapter 1: Start', 1, [['1.1 Scope', 2], ['1.2 Terms', 3]]]]],
      ['Chapter 2_Notes.pdf', [6, 7, 8], [['Chapter 2/Notes', 1, [['2.1 Detail', 2]]]]],
      ['chapter 1_ start (2).pdf', [9, 10], [['chapter 1: start', 1]]],
    ] },
    { level: '2', parts: [
      ['report - page 1-3.pdf', [1, 2, 3], [['Chapter 1: Start', 3]]],
      ['1.1 Scope.pdf', [4], [['Chapter 1: Start', null, [['1.1 Scope', 1]]]]],
      ['1.2 Terms.pdf', [5, 6], [['Chapter 1: Start', null, [['1.2 Terms', 1]]], ['Chapter 2/Notes', 2]]],
      ['2.1 Detail.pdf', [7, 8, 9, 10], [['Chapter 2/Notes', null, [['2.1 Detail', 1]]], ['chapter 1: start', 3]]],
    ] },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', input]], { mode: 'bookmarks', level: c.level });
    assert.equal(status, 200, `level ${c.level}: ${JSON.stringify(body)}`);
    assert.equal(body.note, `${c.parts.length} file(s) created`);
    assert.deepEqual(folderParts(body), c.parts.map(([name, nums]) => [name, nums.map((p) => `page ${p}`)]), `level ${c.level}`);
    assert.deepEqual(body.files.map((f) => marks(qpdfJSON(f, 'outlines'))), c.parts.map((p) => p[2]), `level ${c.level}`);
  }
});

test('at bookmarks refused without bookmarks of the level', async () => {
  const out = join(s.root, 'marks-refused');
  mkdirSync(out);
  const cases = [
    [makePDF(pages(3)), '1', '"report.pdf" has no bookmarks to split at'],
    [makePDF(pages(3)), 'x', '"report.pdf" has no bookmarks to split at'],
    [makePDF(pages(3), { outline: ['one', 'two'] }), '2', '"report.pdf" has no bookmarks at level 2 to split at'],
  ];
  for (const [input, level, error] of cases) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', input]], { mode: 'bookmarks', level, outDir: out });
    assert.equal(status, 400, level);
    assert.equal(body.error, error);
  }
  assert.deepEqual(readdirSync(out), []);
});

test('by size: each part within the limit, every page once and in order', async () => {
  const MB = 1048576;
  const cases = [
    // Three pages of 100,000 bytes of image fit in 0.3 MB, four don't.
    { n: 8, noise: 100000, maxSize: '0.3', parts: ['1-3', '4-6', '7-8'] },
    { n: 3, noise: 100000, maxSize: '10', parts: ['1-3'] },
    // One image of 300,000 bytes that every page draws counts once a part.
    { n: 8, noise: 300000, oneImage: true, maxSize: '0.5', parts: ['1-8'] },
    { n: 3, noise: 400000, maxSize: '0.3', parts: ['1', '2', '3'],
      note: [1, 2, 3].map((p) => `page ${p} of "report.pdf" is 0.4 MB on its own, over the limit of 0.3 MB: it makes a part by itself`) },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', makePDF(pages(c.n), { noise: c.noise, oneImage: c.oneImage })]],
      { mode: 'size', maxSize: c.maxSize });
    assert.equal(status, 200, JSON.stringify(body));
    assert.equal(body.note, `${c.parts.length} file(s) created${c.note ? ` · ${c.note.join('; ')}` : ''}`);
    const parts = folderParts(body);
    assert.deepEqual(parts.map(([name]) => name), c.parts.map((l) => `report - page ${l}.pdf`));
    assert.deepEqual(parts.flatMap(([, texts]) => texts), pages(c.n));
    for (const f of body.files) {
      if (pageCount(f) > 1) assert.ok(statSync(f).size <= Number(c.maxSize) * MB, `${f}: ${statSync(f).size}`);
    }
  }
});

test('by size refused without a usable size', async () => {
  for (const maxSize of ['', 'abc', '0', '-1', '1e3', '10 MB']) {
    const { status, body } = await upload(s, '/api/split', [['report.pdf', makePDF(pages(2))]], { mode: 'size', maxSize });
    assert.equal(status, 400, maxSize);
    assert.equal(body.error, 'enter the largest size of a part in MB, e.g. 10');
  }
});
