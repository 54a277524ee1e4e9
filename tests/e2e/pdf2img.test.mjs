// PDF to Images in the page: page lists, names, folders and archives,
// image sizes against pdftoppm, the canvas caps, and runs that stop halfway.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, runTool, run } from './browser.mjs';

const s = await startServer();
const browser = await launchBrowser();
const work = mkdtempSync(join(s.root, 'inputs-'));
after(async () => {
  await browser.close();
  await s.stop();
});

// Letter pages, portrait and landscape, and one turned by /Rotate: all
// whole pixel counts at 150 dpi, so that both renderers agree on the size.
const box = '0.1 0.4 0.7 rg 50 50 200 120 re f 0 0 0 RG 4 w 20 20 m 400 500 l S';
const threePages = (name) => makePdf(name, 3, (i) => ({
  size: i === 1 ? [792, 612] : [612, 792],
  rotate: i === 2 ? 90 : 0,
  lines: [`Page ${i + 1}`, 'Quarterly report'],
  draw: box,
}));

const pixels = (path) => run('/usr/bin/identify', ['-format', '%w %h %m\n', path]).trim();

async function convert(inputs, { format, dpi, pages, zip } = {}) {
  const opened = await openPage(browser, s);
  const { page } = opened;
  await choose(page, inputs);
  if (format) await page.click(`#options [data-v="${format}"]`);
  if (dpi) await page.click(`#options [data-v="${dpi}"]`);
  if (pages !== undefined) await page.fill('#options input.input', pages);
  if (zip) await page.check('#options input[type=checkbox]');
  const pop = await runTool(page);
  const result = await page.evaluate(() => [...document.querySelectorAll('#resultFiles [data-path]')].map((b) => b.dataset.path));
  await page.close();
  return { pop, result, errors: opened.errors, foreign: opened.foreign };
}

const newEntries = (before) => readdirSync(s.outDir).filter((n) => !before.includes(n)).sort();

test('page lists, names and the helpers behind them', async () => {
  const { page } = await openPage(browser, s);
  const lists = await page.evaluate(async () => {
    const { parsePages, stem } = await import('./inpage.js');
    const attempt = (text, count) => {
      try {
        return parsePages(text, count).pages;
      } catch (e) {
        return e.message;
      }
    };
    return {
      pages: [
        ['1-3, 5', 4], ['7', 4], ['2, 2, 1', 4], ['5-', 8], ['-2', 8], ['-', 3], ['0-2', 4], ['', 3], ['  ', 2],
        ['3-1', 5], ['007', 9], [' , 2 ,, ', 3], ['2 - 3', 4], ['1 3', 4], ['a', 4], ['1–3', 4], ['1-2-3', 4], ['-1', 0],
        ['odd', 5], ['10-l', 12], ['1-3,!2', 4], ['2,,3', 4], ['99999999999999999999', 4],
      ].map(([text, count]) => attempt(text, count)),
      stems: ['report.final.pdf', 'report', 'report.', '.pdf', 'a.b.c'].map(stem),
    };
  });
  await page.close();
  const unread = (str) => `Couldn't read the page list "${str}". Try something like 1-3, 5`;
  const none = 'None of those pages exist in this PDF.';
  assert.deepEqual(lists.pages, [
    [1, 2, 3], none, [1, 2], [5, 6, 7, 8], [1, 2], unread('-'), [1, 2], [1, 2, 3], [1, 2],
    none, [7], unread(' , 2 ,, '), [2, 3], none, unread('a'), unread('1–3'), unread('1-2-3'), none,
    [1, 3, 5], [10, 11, 12], [1, 3], unread('2,,3'), unread('99999999999999999999'),
  ]);
  assert.deepEqual(lists.stems, ['report.final', 'report', 'report.', '', 'a.b']);
});

test('three pages to PNG: a new folder each time, sizes as pdftoppm renders them', async () => {
  const input = threePages('Report.pdf');
  const pdfPath = join(work, input.name);
  writeFileSync(pdfPath, input.buffer);
  run('pdftoppm', ['-r', '150', '-png', pdfPath, join(work, 'peer')]);
  const want = [1, 2, 3].map((n) => pixels(join(work, `peer-${n}.png`)));

  for (const folder of ['Report - images', 'Report - images (2)']) {
    const before = readdirSync(s.outDir);
    const { pop, result, errors, foreign } = await convert([input]);
    assert.equal(pop.ok, true, pop.note);
    assert.match(pop.note, /^3 image\(s\) created\. Saved in /);
    assert.deepEqual(errors, []);
    assert.deepEqual(foreign, []);
    assert.deepEqual(newEntries(before), [folder]);
    const names = ['Report - page 1.png', 'Report - page 2.png', 'Report - page 3.png'];
    assert.deepEqual(readdirSync(join(s.outDir, folder)).sort(), names);
    assert.deepEqual(result, names.map((n) => join(s.outDir, folder, n)));
    assert.deepEqual(result.map(pixels), want);
    // White paper under the drawing, and the drawing itself.
    const corner = run('/usr/bin/convert', [result[0], '-format', '%[pixel:p{2,2}]', 'info:']);
    assert.match(corner, /^(white|srgba?\(255,255,255(,1)?\))$/);
    const blue = run('/usr/bin/convert', [result[0], '-format', '%[pixel:p{200,1500}]', 'info:']);
    assert.doesNotMatch(blue, /white/);
  }
  assert.deepEqual(s.leftovers(), []);
});

test('JPEG into one zip archive, entries in page order', async () => {
  const before = readdirSync(s.outDir);
  const { pop, result } = await convert([threePages('Ledger.pdf')], { format: 'jpeg', zip: true });
  assert.equal(pop.ok, true, pop.note);
  assert.deepEqual(newEntries(before), ['Ledger - images.zip']);
  assert.deepEqual(result, [join(s.outDir, 'Ledger - images.zip')]);
  assert.match(run('unzip', ['-t', result[0]]), /No errors detected/);
  const entries = run('unzip', ['-Z1', result[0]]).trim().split('\n');
  assert.deepEqual(entries, ['Ledger - page 1.jpg', 'Ledger - page 2.jpg', 'Ledger - page 3.jpg']);
  const first = run('unzip', ['-p', result[0], entries[0]], { encoding: 'buffer' });
  assert.deepEqual([...first.subarray(0, 3)], [0xff, 0xd8, 0xff]);
});

test('print quality: A4 at full size, a poster held to the pixel cap', async () => {
  const before = readdirSync(s.outDir);
  const a4 = makePdf('a4.pdf', 1, () => ({ size: [595.28, 841.89] }));
  const poster = makePdf('poster.pdf', 1, () => ({ size: [5000, 5000] }));
  const { pop, result } = await convert([a4, poster], { dpi: '300' });
  assert.equal(pop.ok, true, pop.note);
  assert.match(pop.note, /^2 image\(s\) created · 1 very large page\(s\) were rendered at a lower resolution\. Saved in /);
  // One image per PDF lands straight in the output folder.
  assert.deepEqual(newEntries(before), ['a4 - page 1.png', 'poster - page 1.png']);
  assert.deepEqual(result.map(pixels), ['2480 3507 PNG', '10000 10000 PNG']);
});

test('page lists pick the pages, names are padded and keep inner dots', async () => {
  const cases = [
    { file: makePdf('four.pdf', 4), pages: '1-3, 5', want: ['four - page 1.png', 'four - page 2.png', 'four - page 3.png'],
      note: '3 image(s) created · page 5 is past the end of "four.pdf", which has 4 pages' },
    { file: makePdf('odd.pdf', 5), pages: 'odd', want: ['odd - page 1.png', 'odd - page 3.png', 'odd - page 5.png'] },
    { file: makePdf('tail.pdf', 4), pages: '3-6, 9', want: ['tail - page 3.png', 'tail - page 4.png'],
      note: '2 image(s) created · pages 5-6 and 9 are past the end of "tail.pdf", which has 4 pages' },
    { file: makePdf('twice.pdf', 4), pages: '2, 2, 1', want: ['twice - page 1.png', 'twice - page 2.png'] },
    { file: makePdf('zero.pdf', 4), pages: '0-2', want: ['zero - page 1.png', 'zero - page 2.png'] },
    { file: makePdf('long.pdf', 12), pages: '9-10', want: ['long - page 09.png', 'long - page 10.png'] },
    { file: makePdf('report.final.pdf', 2), pages: '', folder: 'report', want: ['report.final - page 1.png', 'report.final - page 2.png'] },
  ];
  for (const c of cases) {
    const { pop, result } = await convert([c.file], { dpi: '72', pages: c.pages });
    assert.equal(pop.ok, true, `${c.pages}: ${pop.note}`);
    assert.equal(pop.note.replace(/\. Saved in .*$/, ''), c.note ?? `${c.want.length} image(s) created`);
    const folder = c.folder || `${c.file.name.slice(0, -4)} - images`;
    assert.deepEqual(result, c.want.map((n) => join(s.outDir, folder, n)), c.pages);
    assert.deepEqual(readdirSync(join(s.outDir, folder)).sort(), c.want);
  }
  // "Screen" is one pixel per point.
  assert.equal(pixels(join(s.outDir, 'long - images', 'long - page 10.png')), '200 200 PNG');
});

test('runs that stop: bad page lists, locked or broken PDFs, a refused upload', async () => {
  const locked = join(work, 'locked.pdf');
  writeFileSync(join(work, 'open.pdf'), makePdf('open.pdf', 2).buffer);
  run('qpdf', ['--encrypt', 'user', 'owner', '256', '--', join(work, 'open.pdf'), locked]);
  const cases = [
    { inputs: [makePdf('seven.pdf', 4)], pages: '7', message: 'None of those pages exist in this PDF.', saved: [] },
    { inputs: [makePdf('dash.pdf', 4)], pages: '1–3', message: 'Couldn\'t read the page list "1–3". Try something like 1-3, 5', saved: [] },
    // The list is read before any page is rendered.
    { inputs: [makePdf('listed.pdf', 4)], pages: '2,,3',
      message: 'Couldn\'t read the page list "2,,3". Try something like 1-3, 5', saved: [] },
    {
      inputs: [makePdf('first.pdf', 1), { name: 'locked.pdf', buffer: readFileSync(locked) }, makePdf('third.pdf', 1)],
      message: '"locked.pdf" is password-protected. Type its password in its row',
      saved: ['first - page 1.png'],
    },
    // Known as it is added: refused before anything is made.
    { inputs: [makePdf('fine.pdf', 1), { name: 'notes.pdf', buffer: Buffer.from('just some words\n') }],
      message: '"notes.pdf" isn\'t a PDF (it looks like plain text)', saved: [] },
  ];
  for (const c of cases) {
    const before = readdirSync(s.outDir);
    const { pop } = await convert(c.inputs, { dpi: '72', pages: c.pages });
    assert.equal(pop.ok, false);
    assert.equal(pop.title, "That didn't work");
    // The pop-up also says what an earlier PDF of the run saved.
    const kept = c.saved.length ? ` ${c.saved.length} file(s) saved before it stopped, in ` : '';
    if (kept) assert.ok(pop.note.startsWith(c.message + kept), pop.note);
    else assert.equal(pop.note, c.message);
    assert.equal(pop.status, c.message);
    assert.deepEqual(newEntries(before), c.saved);
  }

  // The application refuses the second image: the job is aborted, so its
  // first image never reaches the output folder and its work folder goes.
  const { page } = await openPage(browser, s);
  let adds = 0;
  await page.route('**/api/job/add?*', (route) => (++adds === 2
    ? route.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"disk full"}' })
    : route.continue()));
  const aborted = page.waitForResponse('**/api/job/abort?*');
  await choose(page, [makePdf('halfway.pdf', 3)]);
  const before = readdirSync(s.outDir);
  const pop = await runTool(page);
  assert.equal(pop.note, 'disk full');
  assert.deepEqual(await (await aborted).json(), { ok: true });
  assert.deepEqual(newEntries(before), []);
  assert.deepEqual(s.leftovers(), []);
  await page.close();
});
