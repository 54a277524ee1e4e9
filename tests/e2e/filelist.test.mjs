// The file list's pictures and its ordering: page pictures and counts of
// PDFs, pictures of images, rows moved by mouse and keyboard (announced),
// sorting by name, and the order reaching the server.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, makePng, makeFile, runTool, listed, checkPDF } from './browser.mjs';
import { pageTexts } from '../api/pdf.mjs';

const s = await startServer();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  await s.stop();
});

const row = (i) => `#files .file[data-i="${i}"]`;

test('PDFs show their first page and page count; images themselves; others their badge', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'merge');
  await choose(page, [makePdf('three.pdf', 3), makeFile('broken.pdf', 300), makePdf('one.pdf', 1)]);
  await page.waitForFunction(() => document.querySelectorAll('#files .thumb canvas').length === 2);
  const rows = await page.$$eval('#files .file', (els) => els.map((e) =>
    [e.querySelector('.name').textContent, !!e.querySelector('.thumb canvas'), e.querySelector('.pages').textContent]));
  assert.deepEqual(rows, [['three.pdf', true, ' · 3 pages'], ['broken.pdf', false, ''], ['one.pdf', true, ' · 1 page']]);
  // Rebuilding the list keeps the pictures.
  await page.click(`${row(1)} [data-a="rm"]`);
  assert.equal(await page.$$eval('#files .thumb canvas', (els) => els.length), 2);

  await pick(page, 'img2pdf');
  await choose(page, [makePng('teal.png'), makePng('red.png', 'red')]);
  await page.waitForFunction(() => document.querySelectorAll('#files .thumb canvas').length === 2);
  const red = await page.$eval(`${row(1)} canvas`, (c) => [...c.getContext('2d').getImageData(c.width / 2, c.height / 2, 1, 1).data]);
  assert.deepEqual(red, [255, 0, 0, 255]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a file that can\'t be used says so on its row, and a run with it is refused before anything is sent', async () => {
  const cases = [
    {
      tool: 'merge', inputs: [makePdf('good.pdf', 2), makeFile('broken.pdf', 300), { name: 'notes.pdf', buffer: Buffer.from('just words\n') }],
      rows: ['', '"broken.pdf" isn\'t a PDF (it looks like plain text)', '"notes.pdf" isn\'t a PDF (it looks like plain text)'],
    },
    { tool: 'img2pdf', inputs: [makePng('fine.png'), makeFile('broken.png', 300)], rows: ['', /^"broken\.png" /] },
  ];
  for (const c of cases) {
    const { page } = await openPage(browser, s);
    await pick(page, c.tool);
    await choose(page, c.inputs);
    const bad = c.rows.filter(Boolean).length;
    await page.waitForFunction((n) => [...document.querySelectorAll('#files .why')].filter((e) => e.textContent).length === n, bad);
    const rows = await page.$$eval('#files .why', (els) => els.map((e) => e.textContent));
    c.rows.forEach((want, i) => (typeof want === 'string' ? assert.equal(rows[i], want, c.tool) : assert.match(rows[i], want, c.tool)));
    const calls = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname !== '/api/check/image') calls.push(r.url()); });
    const pop = await runTool(page);
    assert.equal(pop.ok, false, c.tool);
    const named = rows.filter(Boolean);
    assert.equal(pop.status, named.length === 1 ? named[0] : `${named.length} files can't be used: ${named.join('; ')}`);
    assert.deepEqual(calls, [], `${c.tool}: nothing is sent`);
    assert.deepEqual(await page.evaluate(() => window.sentForms), []);
    await page.close();
  }
});

test('rows move by mouse and keyboard, the move is announced, and the server gets that order', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'merge');
  const tagged = (name, tag) => makePdf(name, 1, () => ({ lines: [tag] }));
  await choose(page, [tagged('a.pdf', 'A'), tagged('b.pdf', 'B'), tagged('c.pdf', 'C')]);

  const from = await page.locator(row(2)).boundingBox();
  const to = await page.locator(row(0)).boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x + to.width / 2, to.y + 5, { steps: 8 });
  await page.mouse.up();
  assert.deepEqual(await listed(page), ['c.pdf', 'a.pdf', 'b.pdf']);

  await page.focus(row(1));
  await page.keyboard.press('Alt+ArrowDown');
  assert.deepEqual(await listed(page), ['c.pdf', 'b.pdf', 'a.pdf']);
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.name').textContent), 'a.pdf');
  await page.waitForFunction(() => document.getElementById('announce').textContent === 'a.pdf moved to position 3 of 3');
  await page.keyboard.press('Alt+ArrowDown');
  assert.deepEqual(await listed(page), ['c.pdf', 'b.pdf', 'a.pdf'], 'the last row stays last');
  assert.equal(await page.getAttribute('#announce', 'aria-live'), 'polite');

  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  // The files in the list's order; Merge's options follow them.
  const sent = await page.evaluate(() => window.sentForms.at(-1).filter(([k]) => k === 'files'));
  assert.deepEqual(sent, [['files', 'c.pdf'], ['files', 'b.pdf'], ['files', 'a.pdf']]);
  const saved = await page.$eval('#resultFiles [data-path]', (b) => b.dataset.path);
  checkPDF(saved);
  assert.deepEqual(pageTexts(saved), ['C', 'B', 'A']);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a finger drags a row by its grip, not by the rest of the row, and the server gets that order', async () => {
  const { page, errors } = await openPage(browser, s);
  // What a touch screen sends: touch events, and pointer events of type touch.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
  await pick(page, 'merge');
  const tagged = (name, tag) => makePdf(name, 1, () => ({ lines: [tag] }));
  await choose(page, [tagged('a.pdf', 'A'), tagged('b.pdf', 'B'), tagged('c.pdf', 'C')]);
  await page.evaluate(() => {
    window.pointerKinds = new Set();
    document.addEventListener('pointerdown', (e) => window.pointerKinds.add(e.pointerType), true);
  });

  const middle = async (selector) => {
    const b = await page.locator(selector).boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const swipe = async (from, to) => {
    const touch = (type, at) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: at ? [{ x: at.x, y: at.y }] : [] });
    await touch('touchStart', from);
    for (let k = 1; k <= 10; k++) await touch('touchMove', { x: from.x + ((to.x - from.x) * k) / 10, y: from.y + ((to.y - from.y) * k) / 10 });
    await touch('touchEnd');
  };
  const last = await page.locator(row(2)).boundingBox();
  const below = { x: last.x + last.width / 2, y: last.y + last.height - 4 };
  await swipe(await middle(`${row(0)} .name`), below);
  assert.deepEqual(await listed(page), ['a.pdf', 'b.pdf', 'c.pdf'], 'the row itself scrolls');
  await swipe(await middle(`${row(0)} .grip`), below);
  assert.deepEqual(await listed(page), ['b.pdf', 'c.pdf', 'a.pdf']);
  assert.deepEqual(await page.evaluate(() => [...window.pointerKinds]), ['touch']);

  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  assert.deepEqual(await page.evaluate(() => window.sentForms.at(-1).filter(([k]) => k === 'files')),
    [['files', 'b.pdf'], ['files', 'c.pdf'], ['files', 'a.pdf']]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('"Sort by name" orders numbers by value and ignores case', async () => {
  const { page } = await openPage(browser, s);
  await pick(page, 'split');
  await choose(page, ['file10.pdf', 'file2.pdf', 'File1.pdf', 'file1b.pdf'].map((n) => makeFile(n, 10)));
  await page.click('#sortBtn');
  assert.deepEqual(await listed(page), ['File1.pdf', 'file1b.pdf', 'file2.pdf', 'file10.pdf']);
  await page.waitForFunction(() => document.getElementById('announce').textContent === 'Files sorted by name');
  await page.close();
});
