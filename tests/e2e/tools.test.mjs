// Each server-side tool once from the page, end to end: files in the output
// folder checked by outside readers, the pop-up, the result card and the
// form the page sent. Also the folder actions and the screenshots.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, statSync } from 'node:fs';
import { join, basename } from 'node:path';
import {
  startServer, launchBrowser, openPage, pick, choose, makePdf, makePng, runTool, listed, checkPDF, run, makeFakes, shot, SIZES,
} from './browser.mjs';

const fakes = makeFakes('xdg-open', 'gdbus', 'zenity', 'kdialog');
const s = await startServer({ PATH: `${fakes.dir}:${process.env.PATH}` });
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  await s.stop();
  fakes.cleanup();
});

// A folder as the page shows it: the whole path for screen readers and
// on hover, and in sight the same path, shortened in the middle only when
// it doesn't fit.
async function shownDir(page, selector) {
  return page.$eval(selector, (el) => ({
    full: el.querySelector('.sr-only').textContent,
    title: el.title,
    shown: el.querySelector('[aria-hidden="true"]').textContent,
    fits: el.scrollWidth <= el.clientWidth,
  }));
}

function assertShownDir(d, path) {
  assert.equal(d.full, path);
  assert.equal(d.title, path);
  assert.ok(d.fits, JSON.stringify(d));
  const [head, end = ''] = d.shown.split('…');
  assert.ok(path.startsWith(head) && path.endsWith(end) && (d.shown === path || d.shown.includes('…')), JSON.stringify(d));
}

// Runs tool `id` on `inputs` after `setup`, and returns the pop-up, the
// server's reply and the plain fields of the form that the page posted.
async function flow(id, route, inputs, setup = async () => {}) {
  const opened = await openPage(browser, s);
  const { page } = opened;
  await pick(page, id);
  await choose(page, inputs);
  await setup(page);
  const response = page.waitForResponse(`**/api/${route}`);
  const pop = await runTool(page);
  const fields = await page.evaluate(() => window.sentForms.at(-1));
  const reply = await (await response).json();
  return { ...opened, pop, reply, fields };
}

function assertSuccess({ pop, reply, errors, foreign }) {
  assert.equal(pop.ok, true, pop.note);
  assert.equal(pop.title, 'Conversion complete');
  assert.equal(pop.note, `${reply.note || `${reply.files.length} file(s) created`}. Saved in ${reply.dir}`);
  assert.deepEqual(pop.actions, ['Open folder', 'Show files', 'Convert more']);
  assert.equal(pop.status, '');
  assert.deepEqual(errors, [], 'console errors');
  assert.deepEqual(foreign, [], 'requests outside the application');
}

async function resultCard(page) {
  return page.evaluate(() => ({
    shown: !document.getElementById('result').hidden,
    note: document.getElementById('resultNote').textContent,
    lines: [...document.querySelectorAll('#resultFiles li')].map((li) => li.textContent.replace(/\s+/g, ' ').trim()),
    paths: [...document.querySelectorAll('#resultFiles [data-path]')].map((b) => b.dataset.path),
  }));
}

test('merge two PDFs, with screenshots idle and with the result', async () => {
  const { page } = await openPage(browser, s);
  for (const [name, [w, h]] of Object.entries(SIZES)) {
    await page.setViewportSize({ width: w, height: h });
    await shot(page, `idle-${name}`);
  }
  await page.close();

  const r = await flow('merge', 'merge', [makePdf('first.pdf', 2), makePdf('second.pdf', 3)]);
  assertSuccess(r);
  assert.match(r.pop.note, /^2 files merged/);
  assert.deepEqual(r.fields, [['files', 'first.pdf'], ['files', 'second.pdf'],
    ['mode', 'join'], ['bookmarks', 'files'], ['blankAfterOdd', 'false'], ['reverseSecond', 'true']]);
  assert.equal(r.reply.files.length, 1);
  assert.deepEqual(readdirSync(s.outDir), [basename(r.reply.files[0])]);
  assert.equal(checkPDF(r.reply.files[0]).pages, 5);

  const card = await resultCard(r.page);
  assert.deepEqual(card, { shown: true, note: r.reply.note, lines: [`${basename(r.reply.files[0])} Show`], paths: r.reply.files });
  assertShownDir(await shownDir(r.page, '#outDir'), s.outDir);
  assertShownDir(await shownDir(r.page, '#resultDir'), `Saved in ${s.outDir}`);

  await r.page.keyboard.press('Escape');
  for (const [name, [w, h]] of Object.entries(SIZES)) {
    await r.page.setViewportSize({ width: w, height: h });
    await r.page.evaluate(() => document.getElementById('result').scrollIntoView({ block: 'start' }));
    await shot(r.page, `result-${name}`);
  }
  await r.page.click('#again');
  assert.deepEqual(await listed(r.page), []);
  assert.equal(await r.page.isVisible('#result'), false);
  assert.equal(await r.page.evaluate(() => document.activeElement.id), 'drop');
  await r.page.close();
});

test('open the folder, show a file and choose another folder', async () => {
  fakes.clear();
  const chosen = join(s.root, 'chosen by user');
  mkdirSync(chosen);
  const r = await flow('merge', 'merge', [makePdf('a.pdf'), makePdf('b.pdf')]);
  await r.page.click('#popActions .btn.primary');
  assert.deepEqual(await fakes.waitCalls('xdg-open'), [[r.reply.dir]]);
  await r.page.click('#resultFiles [data-path]');
  const [shown] = await fakes.waitCalls('gdbus');
  assert.ok(shown.includes(`['file://${encodeURI(r.reply.files[0])}']`), shown.join(' '));

  fakes.set('zenity', { status: '1' });
  await r.page.click('#changeDir');
  await r.page.waitForResponse('**/api/choose-folder');
  assert.equal((await shownDir(r.page, '#outDir')).full, s.outDir, 'a cancelled dialog changes nothing');
  fakes.set('zenity', { out: `${chosen}\n`, status: '0' });
  await r.page.click('#changeDir');
  await r.page.waitForFunction((want) => document.querySelector('#outDir .sr-only').textContent === want, chosen);
  assertShownDir(await shownDir(r.page, '#outDir'), chosen);

  const again = await runTool(r.page);
  assert.equal(again.ok, true, again.note);
  assert.ok(again.note.endsWith(`Saved in ${chosen}`), again.note);
  assert.deepEqual(await r.page.evaluate(() => window.sentForms.at(-1)), [['files', 'a.pdf'], ['files', 'b.pdf'],
    ['mode', 'join'], ['bookmarks', 'files'], ['blankAfterOdd', 'false'], ['reverseSecond', 'true'], ['outDir', chosen]]);
  assert.equal(readdirSync(chosen).length, 1);
  await r.page.close();
});

test('without a file manager or a folder picker the page says so, and the folder can be typed', async () => {
  fakes.clear();
  const r = await flow('merge', 'merge', [makePdf('a.pdf'), makePdf('b.pdf')]);
  fakes.set('xdg-open', { status: '3' });
  await r.page.click('#popActions .btn.primary');
  await r.page.waitForSelector('#pop:not([hidden]) .pop.err');
  assert.equal(await r.page.textContent('#popTitle'), "Couldn't open the folder");
  assert.equal(await r.page.textContent('#popNote'),
    `no file manager could show it (xdg-open failed: exit status 3). Your files are in ${r.reply.dir}`);
  await r.page.click('#popActions button');

  fakes.set('zenity', { status: '2' });
  await r.page.click('#changeDir');
  await r.page.waitForSelector('#dirForm:not([hidden])');
  assert.equal(await r.page.textContent('#dirWhy'), 'The folder picker (zenity) failed: exit status 2. Type the folder instead.');
  assert.equal(await r.page.evaluate(() => document.activeElement.id), 'dirInput');
  const typed = join(s.root, 'typed');
  mkdirSync(typed);
  await r.page.fill('#dirInput', typed);
  await r.page.press('#dirInput', 'Enter');
  assert.equal(await r.page.isHidden('#dirForm'), true);
  assertShownDir(await shownDir(r.page, '#outDir'), typed);
  const again = await runTool(r.page);
  assert.ok(again.note.endsWith(`Saved in ${typed}`), again.note);
  assert.equal(readdirSync(typed).length, 1);
  await r.page.close();
});

test('images to PDF', async () => {
  const r = await flow('img2pdf', 'images-to-pdf', [makePng('red.png', 'red'), makePng('Blue.PNG', 'blue')],
    (page) => page.click('#options .seg button[data-v="A4"]'));
  assertSuccess(r);
  assert.deepEqual(r.fields, [['files', 'red.png'], ['files', 'Blue.PNG'], ['pageSize', 'A4']]);
  const pdf = checkPDF(r.reply.files[0]);
  assert.equal(pdf.pages, 2);
  assert.deepEqual(pdf.sizes[0].map(Math.round), [595, 842]);
  await r.page.close();
});

test('text to PDF', async () => {
  const text = { name: 'letter.txt', buffer: Buffer.from('Dear Ann,\nthe page works.\n') };
  const r = await flow('txt2pdf', 'text-to-pdf', [text],
    (page) => page.selectOption('#options select[data-k="encoding"]', 'koi8-r'));
  assertSuccess(r);
  assert.deepEqual(r.fields, [['files', 'letter.txt'], ['font', 'Sans'], ['fontSize', '11'], ['encoding', 'koi8-r']]);
  checkPDF(r.reply.files[0]);
  assert.match(run('pdftotext', [r.reply.files[0], '-']), /the page works\./);
  await r.page.close();
});

test('split in extract mode', async () => {
  const r = await flow('split', 'split', [makePdf('book.pdf', 4)], async (page) => {
    await page.click('#options .seg button[data-v="range"]');
    await page.fill('#options input', '2-3');
  });
  assertSuccess(r);
  assert.deepEqual(r.fields, [['files', 'book.pdf'], ['mode', 'range'], ['span', '1'], ['pages', '2-3'], ['level', '1'], ['maxSize', '10']]);
  assert.equal(checkPDF(r.reply.files[0]).pages, 2);
  await r.page.close();
});

test('split into 51 files lists 50 and the rest as a count', async () => {
  const r = await flow('split', 'split', [makePdf('long.pdf', 51)]);
  assertSuccess(r);
  assert.equal(r.reply.files.length, 51);
  const card = await resultCard(r.page);
  assert.equal(card.lines.length, 51);
  // In page order, page 2 before page 10, where the reply has them by their bytes.
  assert.deepEqual(card.paths, [...r.reply.files].sort(new Intl.Collator(undefined, { numeric: true }).compare).slice(0, 50));
  assert.deepEqual(card.lines.slice(0, 11).map((l) => l.match(/page (\d+)/)[1]), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11']);
  assert.equal(card.lines[50], '…and 1 more');
  await r.page.close();
});

test('compress sends its level, whose hint follows the choice', async () => {
  const hints = [];
  const hint = (page) => page.textContent('#options .field .hint');
  const r = await flow('compress', 'compress', [makePdf('big.pdf', 3)], async (page) => {
    hints.push(await hint(page));
    await page.click('#options .seg[data-k="level"] button[data-v="smaller"]');
    hints.push(await hint(page));
  });
  assertSuccess(r);
  assert.deepEqual(hints, ['Lossless keeps every pixel', 'Smaller re-encodes large images; text stays sharp']);
  assert.deepEqual(r.fields, [['files', 'big.pdf'], ['level', 'smaller']]);
  assert.equal(checkPDF(r.reply.files[0]).pages, 3);
  await r.page.keyboard.press('Escape');
  await pick(r.page, 'merge');
  assert.equal(await r.page.locator('#options .seg[data-k="level"]').count(), 0);
  await r.page.close();
});

test('compress at Smaller says how many images it re-encoded', async () => {
  // A photo scanned at 300 dpi: the Smaller level brings it down to 150.
  const photo = execFileSync('/usr/bin/convert', ['-seed', '1', '-size', '1500x2000', 'plasma:', '-quality', '95', 'jpg:-'], { maxBuffer: 1 << 26 });
  const pdf = { name: 'scan.pdf', buffer: execFileSync('img2pdf', ['--imgsize', '300dpi', '-'], { input: photo, maxBuffer: 1 << 26 }) };
  const r = await flow('compress', 'compress', [pdf], (page) => page.click('#options .seg[data-k="level"] button[data-v="smaller"]'));
  assertSuccess(r);
  assert.match(r.pop.note, / · images re-encoded: 1\. Saved in /);
  assert.ok(statSync(r.reply.files[0]).size * 3 < pdf.buffer.length, 'at least 3× smaller');
  assert.equal(checkPDF(r.reply.files[0]).pages, 1);
  await r.page.close();
});

test('rotate', async () => {
  const r = await flow('rotate', 'rotate', [makePdf('sideways.pdf', 2)], async (page) => {
    await page.click('#options .seg button[data-v="180"]');
    await page.fill('#options input', '2');
  });
  assertSuccess(r);
  assert.deepEqual(r.fields, [['files', 'sideways.pdf'], ['degrees', '180'], ['pages', '2']]);
  checkPDF(r.reply.files[0]);
  const rot = run('pdfinfo', ['-f', '1', '-l', '2', r.reply.files[0]]);
  assert.match(rot, /Page\s+1 rot:\s+0\b/);
  assert.match(rot, /Page\s+2 rot:\s+180\b/);
  await r.page.close();
});
