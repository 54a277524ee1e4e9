// A run as the user follows it: a progress value that only rises and ends
// at 100, weighed by pages; Cancel that leaves nothing behind; where the
// results of several PDFs went; images that carry their resolution.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, run, runTool } from './browser.mjs';
import { encrypted } from '../api/pdf.mjs';

const s = await startServer();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  await s.stop();
});

const newEntries = (before) => readdirSync(s.outDir).filter((n) => !before.includes(n)).sort();

// Opens the page with every progress value it shows recorded, with the
// status line at that moment.
async function watched() {
  const opened = await openPage(browser, s);
  await opened.page.evaluate(() => {
    window.seen = [];
    // Noted as set, since the last value and the bar's hiding come together.
    const bar = document.getElementById('progress');
    bar.setAttribute = function (name, value) {
      if (name === 'aria-valuenow') window.seen.push([Number(value), document.getElementById('status').textContent]);
      return Element.prototype.setAttribute.call(this, name, value);
    };
  });
  return opened;
}

// Long enough that its layout is still going a few readings of its
// progress later, or when Cancel closes the request.
const longText = Array.from({ length: 60000 }, (_, i) => `Line ${i} of a long text that fills many pages.`).join('\n');

const rising = (values) => values.every((v, i) => i === 0 || v >= values[i - 1]);

// Polls cond (bounded) until it holds.
async function eventually(cond, what) {
  for (let i = 0; i < 50 && !cond(); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(cond(), what);
}

test('progress rises to 100, weighed by pages, for in-page and server tools', async () => {
  const cases = [
    { tool: 'pdf2img', files: [makePdf('short.pdf', 2), makePdf('long.pdf', 18)] },
    { tool: 'pdf2txt', files: [makePdf('short.pdf', 2), makePdf('long.pdf', 18)] },
    { tool: 'merge', files: [makePdf('a.pdf', 2), makePdf('b.pdf', 3)] },
  ];
  for (const c of cases) {
    const { page } = await watched();
    await pick(page, c.tool);
    if (c.tool === 'pdf2img') await page.click('#options [data-v="72"]');
    await choose(page, c.files);
    const pop = await runTool(page);
    assert.equal(pop.ok, true, pop.note);
    const seen = await page.evaluate(() => window.seen);
    const values = seen.map(([v]) => v);
    assert.ok(rising(values), `${c.tool}: ${values}`);
    assert.equal(values[0], 5, c.tool);
    assert.equal(values.at(-1), 100, c.tool);
    if (c.tool !== 'merge') {
      // The long file starts after 2 of 20 pages, not half-way.
      const [at] = seen.find(([, status]) => status.startsWith('long.pdf'));
      assert.ok(at < 20, `${c.tool}: long.pdf starts at ${at}%`);
    }
    await page.close();
  }
});

test('while the server works the bar keeps rising and the status says what is being done', async () => {
  const { page } = await watched();
  await pick(page, 'txt2pdf');
  await choose(page, [{ name: 'long.txt', buffer: Buffer.from(longText) }]);
  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  const seen = await page.evaluate(() => window.seen);
  assert.ok(rising(seen.map(([v]) => v)), JSON.stringify(seen));
  // After the upload (5 to 35 %), readings of the work itself.
  const working = new Set(seen.filter(([v]) => v > 35 && v < 100).map(([v]) => v));
  assert.ok(working.size >= 2, JSON.stringify(seen));
  assert.ok(seen.some(([, status]) => /^Converting long\.txt, page \d+…$/.test(status)), JSON.stringify(seen));
  await page.close();
});

test('results as a user knows them: the home folder as ~, files in natural order, long names cut in the middle', async () => {
  const home = mkdtempSync(join(tmpdir(), 'tarvelo-home-'));
  const outDir = join(home, 'Documents', 'Tarvelo');
  mkdirSync(outDir, { recursive: true });
  const own = await startServer({ HOME: home }, { outDir });
  try {
    const { page } = await openPage(browser, own);
    await page.waitForFunction(() => document.querySelector('#outDir .sr-only')?.textContent === '~/Documents/Tarvelo');
    await pick(page, 'split');
    const stem = 'Quarterly statement of the northern regional office';
    await choose(page, [makePdf(`${stem}.pdf`, 12)]);
    const pop = await runTool(page);
    assert.equal(pop.ok, true, pop.note);
    assert.ok(pop.note.endsWith(`. Saved in ~/Documents/Tarvelo/${stem} - split`), pop.note);
    const shown = await page.$$eval('#resultFiles .fname', (els) => els.map((e) => [e.textContent, e.title]));
    assert.equal(shown.length, 12);
    shown.forEach(([text, title], i) => {
      assert.equal(title, join(outDir, `${stem} - split`, `${stem} - page ${i + 1}.pdf`));
      assert.ok(text.includes('…') && text.endsWith(` - page ${i + 1}.pdf`) && [...text].length <= 44, text);
    });
    await page.close();
  } finally {
    await own.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('Cancel during a 100-page PDF to Images run leaves no file and no job', async () => {
  const { page } = await openPage(browser, s);
  await choose(page, [makePdf('hundred.pdf', 100)]);
  const before = readdirSync(s.outDir);
  await page.click('#goBtn');
  await page.waitForFunction(() => /page [3-9] of 100/.test(document.getElementById('status').textContent));
  const aborted = page.waitForResponse('**/api/job/abort?*');
  await page.click('#cancel');
  assert.deepEqual(await (await aborted).json(), { ok: true });
  await page.waitForFunction(() => !document.getElementById('goBtn').disabled);
  assert.equal(await page.textContent('#status'), 'Cancelled. Nothing was saved.');
  assert.equal(await page.isVisible('#pop'), false);
  assert.equal(await page.isVisible('#cancel'), false);
  assert.deepEqual(newEntries(before), []);
  await eventually(() => s.leftovers().length === 0, `work folders left: ${s.leftovers()}`);
  await page.close();
});

test('Cancel while the application works on a server tool: the request ends and nothing is saved', async () => {
  const { page } = await openPage(browser, s);
  await pick(page, 'txt2pdf');
  await choose(page, [{ name: 'long.txt', buffer: Buffer.from(longText) }]);
  const before = readdirSync(s.outDir);
  await page.click('#goBtn');
  // The server's own progress, past the upload's 35 %.
  await page.waitForFunction(() => /^Converting long\.txt, page \d+…$/.test(document.getElementById('status').textContent));
  const pct = Number((await page.textContent('#goTopLabel')).match(/^Converting… (\d+)%$/)[1]);
  assert.ok(pct > 35 && pct < 100, `${pct}%`);
  await page.click('#cancel');
  await page.waitForFunction(() => !document.getElementById('goBtn').disabled);
  assert.equal(await page.textContent('#status'), 'Cancelled. Nothing was saved.');
  // The work folder goes when the handler ends; by then it has saved or not.
  await eventually(() => s.leftovers().length === 0, `work folders left: ${s.leftovers()}`);
  assert.deepEqual(newEntries(before), []);
  await page.close();
});

test('several PDFs to images: every folder is named and Open folder opens the one holding them', async () => {
  const { page } = await openPage(browser, s);
  const opened = [];
  await page.route('**/api/open?*', (route) => {
    opened.push(new URL(route.request().url()).searchParams.get('path'));
    return route.fulfill({ contentType: 'application/json', body: '{}' });
  });
  await choose(page, [makePdf('north.pdf', 2), makePdf('south.pdf', 2)]);
  await page.click('#options [data-v="72"]');
  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  assert.match(pop.note, /^4 image\(s\) created\. Saved in 2 folders in /);
  assert.equal(await page.textContent('#resultDir .sr-only'), `Saved in 2 folders in ${s.outDir}: north - images, south - images`);
  await page.click('#popActions button:has-text("Open folder")');
  assert.deepEqual(opened, [s.outDir]);
  await page.close();
});

test('a failure after a saved PDF says what was saved and what failed', async () => {
  const { page } = await openPage(browser, s);
  // A protected PDF without its password is found out only when it is
  // converted, after the first PDF.
  await choose(page, [makePdf('kept.pdf', 1), { name: 'locked.pdf', buffer: encrypted(makePdf('open.pdf', 1).buffer, 'user', 'owner') }]);
  await page.click('#options [data-v="72"]');
  const pop = await runTool(page);
  assert.equal(pop.ok, false);
  const why = '"locked.pdf" is password-protected. Type its password in its row';
  assert.ok(pop.note.startsWith(`${why} 1 file(s) saved before it stopped, in `), pop.note);
  assert.equal(pop.status, why);
  assert.deepEqual(pop.actions, ['OK', 'Open folder']);
  assert.equal(await page.isVisible('#result'), true);
  await page.close();
});

test('images are opaque and carry their resolution', async () => {
  const cases = [['png', '150'], ['png', '72'], ['jpeg', '300']];
  for (const [format, dpi] of cases) {
    const { page } = await openPage(browser, s);
    await choose(page, [makePdf(`${format}-${dpi}.pdf`, 1)]);
    await page.click(`#options [data-v="${format}"]`);
    await page.click(`#options [data-v="${dpi}"]`);
    const pop = await runTool(page);
    assert.equal(pop.ok, true, pop.note);
    const path = await page.getAttribute('#resultFiles [data-path]', 'data-path');
    const [x, y, channels] = run('/usr/bin/identify', ['-units', 'PixelsPerInch', '-format', '%x %y %[channels]', path]).trim().split(' ');
    assert.deepEqual([Math.round(x), Math.round(y), channels], [Number(dpi), Number(dpi), 'srgb'], `${format} ${dpi}`);
    // A PNG says so itself: colour type 2, RGB without alpha.
    if (format === 'png') assert.equal(readFileSync(path)[25], 2);
    await page.close();
  }
});
