// Split's and Merge's modes in Chromium: each shows its own fields and
// hints, and a run sends what they hold.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, runTool } from './browser.mjs';
import { TOOLS } from '../../ui/catalogue.js';

let s;
let browser;
before(async () => {
  s = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await s?.stop();
});

// The labels of the fields shown, and the hints under them.
const fields = (page) => page.$$eval('#options > *', (els) => els.map((e) => e.querySelector('.lbl')?.textContent ?? e.textContent.trim()));
const hintOf = (tool, mode) => TOOLS.find((t) => t.id === tool).opts.find((o) => o.key === 'mode').hints[mode];

// Picks the mode, fills the fields, runs, and gives the form sent less its files.
async function runMode(page, c) {
  await page.click(`#options .seg[data-k="mode"] [data-v="${c.mode}"]`);
  assert.deepEqual(await fields(page), c.shows, c.mode);
  assert.equal(await page.textContent('#options .seg[data-k="mode"] + .hint'), hintOf(c.tool, c.mode), c.mode);
  if (c.ph) assert.equal(await page.getAttribute('#options input.input', 'placeholder'), c.ph, c.mode);
  for (const [label, value] of c.fill ?? []) await page.getByLabel(label, { exact: true }).fill(value);
  for (const label of c.tick ?? []) await page.getByLabel(label, { exact: true }).click();
  const pop = await runTool(page);
  assert.equal(pop.ok ? 'saved' : pop.note, c.refused ?? 'saved', c.mode);
  await page.keyboard.press('Escape');
  return page.evaluate(() => window.sentForms.at(-1).filter(([k]) => k !== 'files'));
}

test('Split: each mode shows its fields and sends them', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'split');
  await choose(page, [makePdf('a.pdf', 4)]);
  const cases = [
    { mode: 'ranges', shows: ['Mode', 'Page groups'], ph: 'e.g. 1-3; 5; 7-l', fill: [['Page groups', '1-2;4']],
      sent: { mode: 'ranges', pages: '1-2;4' } },
    { mode: 'range', shows: ['Mode', 'Pages to keep'], ph: 'e.g. 1-3, 5 · odd · 10-l', fill: [['Pages to keep', '2']],
      sent: { mode: 'range', pages: '2' } },
    { mode: 'bookmarks', shows: ['Mode', 'Bookmark level', '1 splits at the top bookmarks (chapters); 2 at the ones under them (sections).'],
      fill: [['Bookmark level', '2']], sent: { mode: 'bookmarks', level: '2' },
      refused: '"a.pdf" has no bookmarks at level 2 to split at' },
    { mode: 'size', shows: ['Mode', 'Largest file (MB)', 'A page larger than this on its own becomes a file of its own.'],
      fill: [['Largest file (MB)', '2.5']], sent: { mode: 'size', maxSize: '2.5' } },
    { mode: 'every', shows: ['Mode', 'Pages per file'], fill: [['Pages per file', '3']], sent: { mode: 'every', span: '3' } },
  ];
  for (const c of cases) {
    const sent = Object.fromEntries(await runMode(page, { tool: 'split', ...c }));
    assert.deepEqual(Object.keys(sent), ['mode', 'span', 'pages', 'level', 'maxSize'], c.mode);
    for (const [k, v] of Object.entries(c.sent)) assert.equal(sent[k], v, `${c.mode}: ${k}`);
  }
  // The refused run's reply, and nothing else.
  assert.deepEqual(errors, ['Failed to load resource: the server responded with a status of 400 (Bad Request)']);
  await page.close();
});

test('Merge: the modes and bookmark choices show their fields and send them', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'merge');
  await choose(page, [makePdf('a.pdf', 3), makePdf('b.pdf', 3)]);
  const cases = [
    { mode: 'alternate', shows: ['Mode', 'Bookmarks', 'Reverse the second file',
      'A feeder scans the back sides last page first; untick it if yours are in order.'],
    tick: ['Reverse the second file'], sent: [['mode', 'alternate'], ['bookmarks', 'files'], ['blankAfterOdd', 'false'], ['reverseSecond', 'false']] },
    { mode: 'join', shows: ['Mode', 'Bookmarks', 'Blank page after odd-length files',
      'For double-sided printing: every file then starts on the front of a sheet.'],
    tick: ['Blank page after odd-length files'], marks: 'none',
    sent: [['mode', 'join'], ['bookmarks', 'none'], ['blankAfterOdd', 'true'], ['reverseSecond', 'false']] },
  ];
  for (const c of cases) {
    if (c.marks) {
      await page.click(`#options .seg[data-k="bookmarks"] [data-v="${c.marks}"]`);
      const hint = TOOLS.find((t) => t.id === 'merge').opts.find((o) => o.key === 'bookmarks').hints[c.marks];
      assert.equal(await page.textContent('#options .seg[data-k="bookmarks"] + .hint'), hint);
    }
    assert.deepEqual(await runMode(page, { tool: 'merge', ...c }), c.sent, c.mode);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
