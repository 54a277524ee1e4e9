import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import officeCrypto from 'officecrypto-tool';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { once } from 'node:events';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join, basename } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { assertSoundPDF, pageCount, pdftotext, pdffonts, qpdfJSON } from './pdf.mjs';
import { autoRunMacro, convertFlat, linkedImage, sheetDoc, slideDoc, textDoc } from './officedocs.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'tarvelo-doc2pdf-'));
const marker = join(scratch, 'macro-ran');
// A listener at the address a document links its image to; it counts who
// comes.
let visits = 0;
const listener = createServer((req, res) => { visits++; res.end(); });
listener.on('connection', () => { visits++; });
let docs = {};
let s;

// A sheet too wide for one page: 40 columns of text.
const wideRow = Array.from({ length: 40 }, (_, i) => `column${i}`);

before(async () => {
  await new Promise((ok) => listener.listen(0, '127.0.0.1', ok));
  const linkTo = `http://127.0.0.1:${listener.address().port}/pixel.png`;
  docs = {
    ...convertFlat({
      'letter.fodt': textDoc([['Alpha page one'], ['Beta page two'], ['Gamma page three']]),
      'chinese.fodt': textDoc([['你好世界，文档转换']]),
    }, 'docx:MS Word 2007 XML'),
    ...convertFlat({
      'hebrew.fodt': textDoc([['שלום עולם']]),
      'macro.fodt': textDoc([['A document with a macro']], { scripts: autoRunMacro(marker) }),
      'linked.fodt': textDoc([['A document with a linked image']], { xml: linkedImage(linkTo) }),
    }, 'odt'),
    ...convertFlat({
      'sheets.fods': sheetDoc([{ name: 'First', rows: [['Apples', '1']] }, { name: 'Second', rows: [['Oranges', '2']] }]),
      'wide.fods': sheetDoc([{ name: 'Wide', rows: [wideRow, wideRow] }]),
    }, 'xlsx'),
    ...convertFlat({ 'slides.fodp': slideDoc(['Slide one', 'Slide two']) }, 'pptx'),
    // The older binary formats, one of each kind.
    ...convertFlat({ 'memo.fodt': textDoc([['Memo in Word 97']]) }, 'doc:MS Word 97'),
    ...convertFlat({ 'ledger.fods': sheetDoc([{ name: 'Ledger', rows: [['Ledger in Excel 97']] }]) }, 'xls:MS Excel 97'),
    ...convertFlat({ 'talk.fodp': slideDoc(['Talk in PowerPoint 97']) }, 'ppt:MS PowerPoint 97'),
  };
  docs['table.csv'] = 'fruit,count\nPears,3\n';
  docs['protected.docx'] = await officeCrypto.encrypt(docs['letter.docx'], { password: 'secret' });
  s = await startServer();
});
after(async () => {
  await s.stop();
  listener.close();
  rmSync(scratch, { recursive: true, force: true });
});

const convert = (names, fields = {}) =>
  upload(s, '/api/documents-to-pdf', names.map((n) => [n, docs[n]]), fields);

test('each document becomes a PDF with its text, pages and embedded fonts', async () => {
  const cases = [
    { name: 'letter.docx', pages: 3, texts: ['Alpha page one', 'Beta page two', 'Gamma page three'] },
    { name: 'chinese.docx', pages: 1, texts: ['你好世界'] },
    { name: 'hebrew.odt', pages: 1, texts: ['שלום', 'עולם'] },
    { name: 'sheets.xlsx', pages: 2, texts: ['Apples', 'Oranges'] },
    { name: 'slides.pptx', pages: 2, texts: ['Slide one', 'Slide two'] },
    { name: 'table.csv', pages: 1, texts: ['Pears'] },
    { name: 'memo.doc', pages: 1, texts: ['Memo in Word 97'] },
    { name: 'ledger.xls', pages: 1, texts: ['Ledger in Excel 97'] },
    { name: 'talk.ppt', pages: 1, texts: ['Talk in PowerPoint 97'] },
  ];
  const r = await convert(cases.map((c) => c.name));
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.note, `${cases.length} document(s) converted`);
  assert.deepEqual(r.body.files.map((f) => basename(f)), cases.map((c) => c.name.replace(/\.\w+$/, '.pdf')));
  cases.forEach((c, i) => {
    const pdf = r.body.files[i];
    assertSoundPDF(pdf);
    assert.equal(pageCount(pdf), c.pages, c.name);
    const text = pdftotext(pdf);
    for (const t of c.texts) assert.ok(text.includes(t), `${c.name}: ${t} in ${text}`);
    for (const row of pdffonts(pdf)) assert.match(row, / yes /, `${c.name}: ${row}`);
  });
  assert.deepEqual(s.leftovers().filter((f) => !isConverterArea(f)), []);
});

// The warm converter's own folder stays between requests; request folders go.
function isConverterArea(name) {
  return existsSync(join(s.tmp, name, 'bridge.py'));
}

test('fitting a wide sheet to the page width', async () => {
  const cases = [{ fitWidth: 'false', many: true }, { fitWidth: 'true', many: false }];
  for (const c of cases) {
    const r = await convert(['wide.xlsx'], { fitWidth: c.fitWidth });
    assert.equal(r.status, 200, JSON.stringify(r.body));
    assertSoundPDF(r.body.files[0]);
    assert.equal(pageCount(r.body.files[0]) > 1, c.many, `fitWidth ${c.fitWidth}`);
    assert.ok(pdftotext(r.body.files[0]).includes('column39'));
  }
});

test('one PDF with a bookmark per document, in the order sent', async () => {
  const r = await convert(['slides.pptx', 'letter.docx'], { combine: 'true' });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.files.length, 1);
  assert.equal(basename(r.body.files[0]), 'slides - merged.pdf');
  assertSoundPDF(r.body.files[0]);
  assert.equal(pageCount(r.body.files[0]), 5);
  assert.deepEqual(qpdfJSON(r.body.files[0], 'outlines').map((o) => [o.title, o.destpageposfrom1]),
    [['slides', 1], ['letter', 3]]);
});

test('a hostile document: its macro never runs, its linked image is never fetched', async () => {
  const r = await convert(['macro.odt', 'linked.odt']);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  r.body.files.forEach(assertSoundPDF);
  assert.ok(pdftotext(r.body.files[1]).includes('linked image'));
  assert.equal(existsSync(marker), false);
  assert.equal(visits, 0);
});

test('a protected document opens with its password only', async () => {
  const cases = [
    { fields: {}, error: '"protected.docx" is password-protected. Type its password in its row' },
    { fields: { password0: 'guess' }, error: 'wrong password for "protected.docx"' },
    { fields: { password0: 'secret' } },
  ];
  for (const c of cases) {
    const r = await convert(['protected.docx'], c.fields);
    if (c.error) {
      assert.equal(r.status, 400, JSON.stringify(r.body));
      assert.equal(r.body.error, c.error);
      continue;
    }
    assert.equal(r.status, 200, JSON.stringify(r.body));
    assertSoundPDF(r.body.files[0]);
    assert.equal(pageCount(r.body.files[0]), 3);
    assert.ok(pdftotext(r.body.files[0]).includes('Beta page two'));
  }
});

test('documents that cannot be converted: clear errors naming the file, nothing saved', async () => {
  const corrupt = docs['letter.docx'].subarray(0, 1000);
  const cases = [
    { files: [['broken.docx', corrupt]], error: '"broken.docx" is damaged or isn\'t a document the office suite can open' },
    { files: [['garbage.xlsx', 'just some words']], error: '"garbage.xlsx" is damaged or isn\'t a document the office suite can open' },
    { files: [['notes.txt', 'plain text']], error: /^"notes.txt" isn't a document this tool converts/ },
    // All or nothing: the good first document is not saved either.
    { files: [['letter.docx', docs['letter.docx']], ['broken.docx', corrupt]], error: /^"broken.docx" is damaged/ },
  ];
  const outDir = join(scratch, 'untouched');
  mkdirSync(outDir);
  for (const c of cases) {
    const r = await upload(s, '/api/documents-to-pdf', c.files, { outDir });
    assert.equal(r.status, 400, JSON.stringify(r.body));
    if (typeof c.error === 'string') assert.equal(r.body.error, c.error);
    else assert.match(r.body.error, c.error);
    assert.deepEqual(readdirSync(outDir), []);
  }
});

test('the program\'s end takes the warm converter, its folder and its pipes with it', async () => {
  const running = () => readdirSync('/proc').filter((p) => {
    try {
      return /^\d+$/.test(p) && readFileSync(`/proc/${p}/cmdline`, 'utf8').includes(s.tmp);
    } catch {
      return false;
    }
  });
  assert.equal((await convert(['letter.docx'])).status, 200);
  assert.ok(running().length > 0, 'the converter stays warm between requests');
  // Its pipes: in a network namespace of its own, every socket it lists is
  // its own; else the one it was told to listen on.
  const isolated = spawnSync('unshare', ['-rn', 'true']).status === 0;
  const listening = /pipe,name=([^;]+)/.exec(running().map((p) => readFileSync(`/proc/${p}/cmdline`, 'utf8')).join(' '))[1];
  const pipes = running().flatMap((p) => readFileSync(`/proc/${p}/net/unix`, 'utf8').split('\n'))
    .map((l) => l.split(' ').at(-1))
    .filter((path) => path.startsWith('/tmp/OSL_PIPE_') && (isolated || path.endsWith('_' + listening)));
  assert.ok(pipes.some((p) => p.endsWith('_' + listening)), pipes.join(' '));
  s.proc.kill('SIGTERM');
  await once(s.proc, 'exit');
  assert.deepEqual(running(), []);
  assert.deepEqual(readdirSync(s.tmp), []);
  assert.deepEqual(pipes.filter((p) => existsSync(p)), []);
});
