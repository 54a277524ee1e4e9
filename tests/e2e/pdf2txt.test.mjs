// PDF to Text in the page: how text items become lines, the exact bytes of
// the saved file, scanned documents, and text in many scripts.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, makePng, printPdf, runTool } from './browser.mjs';

const s = await startServer();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  await s.stop();
});

const BOM = '\ufeff';

async function extract(inputs, { breaks = true } = {}) {
  const opened = await openPage(browser, s);
  const { page } = opened;
  await pick(page, 'pdf2txt');
  await choose(page, inputs);
  if (!breaks) await page.uncheck('#options input[type=checkbox]');
  const pop = await runTool(page);
  const saved = await page.evaluate(() => [...document.querySelectorAll('#resultFiles [data-path]')].map((b) => b.dataset.path));
  await page.close();
  return { pop, saved, texts: saved.map((p) => readFileSync(p, 'utf8')), errors: opened.errors };
}

test('text items become lines', async () => {
  const { page } = await openPage(browser, s);
  const at = (str, y, hasEOL = false) => ({ str, transform: [1, 0, 0, 1, 0, y], hasEOL, dir: 'ltr' });
  const rtl = (str, y) => ({ ...at(str, y), dir: 'rtl' });
  const cases = [
    // A baseline that moves by 2 or less stays on the line.
    [[at('Total', 100), at(' 42', 102.4)], 'Total 42'],
    [[at('Total', 100), at('42', 103)], 'Total\r\n42'],
    // End-of-line marks close lines, even empty ones; trailing blanks go.
    [[at('one  ', 100, true), at('', 100, true), at('two', 100)], 'one\r\n\r\ntwo'],
    // Never more than one blank line in a row.
    [[at('a', 100, true), at('', 90, true), at('', 80, true), at('', 70, true), at('b', 60)], 'a\r\n\r\nb'],
    // Marked-content markers carry no string; items without a transform join the line.
    [[{ type: 'beginMarkedContent' }, at('x', 10), { str: 'y', hasEOL: false }, at('z', 50)], 'xyz'],
    [[], ''],
    // Right-to-left words arrive in drawing order and go back to reading
    // order; left-to-right runs inside keep theirs, and the other way round.
    [[rtl('עולם', 100), at(' ', 100), rtl('שלום', 100)], 'שלום עולם'],
    [[at('7', 100), at(' ', 100), rtl('עולם', 100), at(' ', 100), rtl('שלום', 100)], 'שלום עולם 7'],
    [[at('Hello ', 100), rtl('עולם', 100), at(' ', 100), rtl('שלום', 100), at(' there, friend', 100)],
      'Hello שלום עולם there, friend'],
    [[at('PDF', 100), at(' ', 100), rtl('לקובץ', 100), at(' ', 100), rtl('שמור', 100)], 'שמור לקובץ PDF'],
  ];
  const got = await page.evaluate(async (items) => {
    const { pageText } = await import('./inpage.js');
    return items.map(pageText);
  }, cases.map(([items]) => items));
  assert.deepEqual(got, cases.map(([, text]) => text));
  await page.close();
});

test('two pages A and B, with and without page markers', async () => {
  const ab = makePdf('ab.pdf', 2, (i) => ({ lines: [['A', 'B'][i]] }));
  const cases = [
    { breaks: true, name: 'ab.txt', text: `${BOM}----- Page 1 -----\r\nA\r\n\r\n----- Page 2 -----\r\nB` },
    { breaks: false, name: 'ab (2).txt', text: `${BOM}A\r\n\r\nB` },
  ];
  for (const c of cases) {
    const { pop, saved, texts, errors } = await extract([ab], c);
    assert.equal(pop.ok, true, pop.note);
    assert.match(pop.note, /^1 text file\(s\) created\. Saved in /);
    assert.deepEqual(saved, [join(s.outDir, c.name)]);
    assert.equal(texts[0], c.text);
    assert.deepEqual(errors, []);
  }
  assert.deepEqual(s.leftovers(), []);
});

test('a scanned document is counted as empty and still gives its file', async () => {
  const photo = makePng('photo.png').buffer.toString('base64');
  const scan = await printPdf(browser, 'scan.pdf', `<img src="data:image/png;base64,${photo}" width="400">`);
  const inputs = [scan, makePdf('memo.pdf', 1)];
  const { pop, saved, texts } = await extract(inputs);
  assert.equal(pop.ok, true, pop.note);
  assert.match(pop.note, /^1 file\(s\) had no text layer — they may be scanned images\. Saved in /);
  assert.deepEqual(saved, [join(s.outDir, 'scan.txt'), join(s.outDir, 'memo.txt')]);
  assert.deepEqual(texts, [`${BOM}----- Page 1 -----\r\n`, `${BOM}----- Page 1 -----\r\nPage 1`]);
});

test('text in many scripts comes out intact, line by line', async () => {
  const lines = [
    'Invoice 2024-117: 3 × €19.99',
    'Ελληνικά κείμενα και αριθμοί',
    'Привет, как дела?',
    'שלום עולם',
    '增值税发票 合计金额',
    '請求書の合計金額です',
  ];
  const html = `<meta charset="utf-8"><body style="font: 16px sans-serif">${
    lines.map((l) => `<p dir="auto">${l}</p>`).join('')}</body>`;
  const doc = await printPdf(browser, 'letters.pdf', html);
  const { pop, texts } = await extract([doc], { breaks: false });
  assert.equal(pop.ok, true, pop.note);
  const got = texts[0].slice(1).split('\r\n').filter(Boolean);
  assert.deepEqual(got, lines);
  assert.equal(readdirSync(s.outDir).includes('letters.txt'), true);
});
