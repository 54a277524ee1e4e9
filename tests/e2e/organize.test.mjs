// Organize pages in the page: tiles for every page, arranged by dragging,
// turning, deleting and moving by keyboard, saved as one PDF through the
// server; and tiles drawn only as they come into view.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, runTool, checkPDF } from './browser.mjs';
import { ownRotations, pageTexts } from '../api/pdf.mjs';

const s = await startServer();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  await s.stop();
});

const lettered = (name, tag, pages) => makePdf(name, pages, (i) => ({ lines: [`${tag}${i + 1}`] }));
const tile = (n) => `#pageGrid .ptile:nth-child(${n})`;
// Each tile's caption, file and page, in grid order.
const order = (page) => page.$$eval('#pageGrid .pfrom', (els) => els.map((e) => e.textContent));

async function dragTo(page, from, to) {
  const a = await page.locator(from).boundingBox();
  const b = await page.locator(to).boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + 20);
  await page.mouse.down();
  await page.mouse.move(b.x + 10, b.y + 20, { steps: 8 });
  await page.mouse.up();
}

test('two PDFs: reorder, turn, delete, select several, move by keyboard, save', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'organize');
  await choose(page, [lettered('a.pdf', 'A', 3), lettered('b.pdf', 'B', 2)]);
  await page.waitForFunction(() => document.querySelectorAll('#pageGrid .ptile canvas').length === 5);
  assert.deepEqual(await order(page), ['a.pdf · 1', 'a.pdf · 2', 'a.pdf · 3', 'b.pdf · 1', 'b.pdf · 2']);

  await dragTo(page, tile(5), tile(1));
  assert.deepEqual(await order(page), ['b.pdf · 2', 'a.pdf · 1', 'a.pdf · 2', 'a.pdf · 3', 'b.pdf · 1']);
  await page.click(`${tile(3)} [data-act="right"]`);
  await page.click(`${tile(4)} [data-act="rm"]`);
  assert.deepEqual(await order(page), ['b.pdf · 2', 'a.pdf · 1', 'a.pdf · 2', 'b.pdf · 1']);

  // Shift selects a run, Ctrl adds one; the bar acts on the selection.
  await page.click(`${tile(2)} .pthumb`);
  await page.click(`${tile(4)} .pthumb`, { modifiers: ['Shift'] });
  assert.equal(await page.textContent('#pageCount'), '4 pages · 3 selected');
  await page.click(`${tile(1)} .pthumb`);
  await page.click(`${tile(4)} .pthumb`, { modifiers: ['Control'] });
  assert.equal(await page.textContent('#pageCount'), '4 pages · 2 selected');
  await page.click('.pages-acts [data-act="left"]');

  await page.focus(`${tile(4)} .ppage`);
  await page.keyboard.press('Alt+ArrowLeft');
  assert.deepEqual(await order(page), ['b.pdf · 2', 'a.pdf · 1', 'b.pdf · 1', 'a.pdf · 2']);
  // The moved page keeps the focus, and a screen reader hears where it is and what it is.
  assert.deepEqual(await page.evaluate(() => {
    const el = document.activeElement;
    return [el.querySelector('.pfrom').textContent, el.getAttribute('role'), el.getAttribute('aria-selected'), el.getAttribute('aria-label')];
  }), ['b.pdf · 1', 'gridcell', 'true', 'Page 3: b.pdf · 1, turned 270°']);
  await page.waitForFunction(() => document.getElementById('announce').textContent === 'Page moved to position 3 of 4');

  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  assert.match(pop.note, /^4 pages arranged/);
  const sent = await page.evaluate(() => window.sentForms.at(-1));
  assert.deepEqual(sent.filter(([k]) => k === 'files'), [['files', 'a.pdf'], ['files', 'b.pdf']]);
  assert.deepEqual(JSON.parse(sent.find(([k]) => k === 'plan')[1]), [
    { file: 1, page: 2, rotation: 270 }, { file: 0, page: 1, rotation: 0 },
    { file: 1, page: 1, rotation: 270 }, { file: 0, page: 2, rotation: 90 },
  ]);
  const reply = await page.evaluate(() => [...document.querySelectorAll('#resultFiles [data-path]')].map((b) => b.dataset.path));
  assert.equal(reply.length, 1);
  assert.match(reply[0], /\/a - organized\.pdf$/);
  assert.equal(checkPDF(reply[0]).pages, 4);
  assert.deepEqual(pageTexts(reply[0]), ['B2', 'A1', 'B1', 'A2']);
  assert.deepEqual(ownRotations(reply[0]), [270, 0, 270, 90]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a long document draws only the pages near the view', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'organize');
  await choose(page, [makePdf('long.pdf', 300)]);
  await page.waitForFunction(() => document.querySelectorAll('#pageGrid .ptile').length === 300);
  await page.waitForFunction(() => document.querySelector('#pageGrid .ptile canvas'));
  const drawn = () => page.$$eval('#pageGrid .ptile canvas', (els) => els.length);
  assert.ok(await drawn() < 100, `${await drawn()} of 300 drawn before scrolling`);
  await page.locator(tile(300)).scrollIntoViewIfNeeded();
  await page.waitForSelector(`${tile(300)} canvas`);
  assert.equal(await page.textContent('#pageCount'), '300 pages');
  // Leaving the tool lets its pages go.
  await pick(page, 'split');
  assert.equal(await page.isVisible('#pageGrid'), false);
  assert.deepEqual(errors, []);
  await page.close();
});
