// Protected PDFs in the page: the row asks for the password, a wrong one
// is said so on the row, and the right one opens the file for its picture,
// a server tool and an in-page converter. It is kept nowhere but in memory.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, runTool, run } from './browser.mjs';

const PASSWORD = 'Sesame-4711';
const s = await startServer();
const browser = await launchBrowser();
const work = mkdtempSync(join(tmpdir(), 'tarvelo-pw-'));
after(async () => {
  await browser.close();
  await s.stop();
  rmSync(work, { recursive: true, force: true });
});

// A result made from the protected input keeps its password, as AES-256:
// checked by qpdf with it, and the text of each page read with it.
function lockedTexts(path) {
  assert.match(run('qpdf', ['--check', `--password=${PASSWORD}`, path]), /No syntax or stream encoding errors/);
  assert.match(run('qpdf', ['--show-encryption', `--password=${PASSWORD}`, path]), /^R = 6$/m);
  return run('pdftotext', ['-upw', PASSWORD, path, '-']).split('\f').map((t) => t.trim()).filter(Boolean);
}

// A two-page PDF that needs PASSWORD to open.
function lockedPdf(name) {
  const open = makePdf('open.pdf', 2, (i) => ({ lines: [`Secret ${i + 1}`] }));
  writeFileSync(join(work, 'open.pdf'), open.buffer);
  run('qpdf', ['--encrypt', PASSWORD, 'owner-x', '256', '--', join(work, 'open.pdf'), join(work, name)]);
  return { name, buffer: readFileSync(join(work, name)) };
}

const field = (i) => `#files .file[data-i="${i}"] .pw input`;
const message = (i) => `#files .file[data-i="${i}"] .pw-msg`;

// Types password into row i's field and waits for the row to settle:
// the field again, or the picture.
async function enter(page, i, password) {
  await page.fill(field(i), password);
  await page.press(field(i), 'Enter');
  await page.waitForFunction((i) => {
    const row = document.querySelector(`#files .file[data-i="${i}"]`);
    return row.querySelector('.pw input') || row.querySelector('.thumb canvas');
  }, i);
}

test('the row asks for the password, refuses a wrong one and converts with the right one', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'merge');
  await choose(page, [makePdf('first.pdf', 1, () => ({ lines: ['Open'] })), lockedPdf('locked.pdf')]);
  await page.waitForSelector(field(1));
  assert.equal(await page.getAttribute(field(1), 'type'), 'password');
  assert.equal(await page.getAttribute(field(1), 'aria-label'), 'Password for locked.pdf');
  assert.equal(await page.$(`#files .file[data-i="1"] .thumb canvas`), null);

  await enter(page, 1, 'not-it');
  assert.equal(await page.textContent(message(1)), 'Wrong password for locked.pdf. Try again.');
  assert.equal(await page.getAttribute(message(1), 'role'), 'alert');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Password for locked.pdf');

  await enter(page, 1, PASSWORD);
  await page.waitForSelector('#files .file[data-i="1"] .thumb canvas');
  assert.equal(await page.textContent('#files .file[data-i="1"] .pages'), ' · 2 pages');
  assert.equal(await page.$(field(1)), null);

  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  const sent = await page.evaluate(() => window.sentForms.at(-1));
  // The files and their passwords, in order; the tool's options follow.
  assert.deepEqual(sent.filter(([k]) => k === 'files' || k.startsWith('password')),
    [['files', 'first.pdf'], ['files', 'locked.pdf'], ['password1', PASSWORD]]);
  const saved = await page.$eval('#resultFiles [data-path]', (b) => b.dataset.path);
  assert.deepEqual(lockedTexts(saved), ['Open', 'Secret 1', 'Secret 2']);

  // Memory only: not in the page's storage, not in an address.
  const kept = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) + location.href);
  assert.doesNotMatch(kept, new RegExp(PASSWORD));
  assert.deepEqual(errors, []);
  await page.close();
});

test('a typed password counts without Enter and after leaving its field; none, or a wrong one, is said so', async () => {
  const cases = [
    { typed: null, refused: '"locked.pdf" is password-protected. Type its password in its row' },
    { typed: 'not-it', refused: 'wrong password for "locked.pdf"' },
    { typed: PASSWORD },
    { typed: PASSWORD, leave: 'Tab' },
  ];
  for (const c of cases) {
    const where = `${c.typed} ${c.leave ?? 'click'}`;
    const { page, errors } = await openPage(browser, s);
    await pick(page, 'rotate');
    await choose(page, [lockedPdf('locked.pdf')]);
    await page.waitForSelector(field(0));
    if (c.typed) await page.fill(field(0), c.typed);
    if (c.leave) await page.press(field(0), c.leave);
    const pop = await runTool(page);
    if (c.refused) {
      assert.equal(pop.ok, false, where);
      assert.equal(pop.status, c.refused, where);
    } else {
      assert.equal(pop.ok, true, `${where}: ${pop.note}`);
      assert.match(pop.note, /"locked\.pdf" kept its password/, where);
      const saved = await page.$eval('#resultFiles [data-path]', (b) => b.dataset.path);
      assert.deepEqual(lockedTexts(saved), ['Secret 1', 'Secret 2'], where);
      assert.deepEqual(errors, [], where);
    }
    await page.close();
  }
});

test('the in-page converters open a protected PDF with the row\'s password', async () => {
  for (const tool of ['pdf2txt', 'pdf2img']) {
    const { page, errors } = await openPage(browser, s);
    await pick(page, tool);
    await choose(page, [lockedPdf('locked.pdf')]);
    await page.waitForSelector(field(0));
    await enter(page, 0, 'not-it');
    const refused = await runTool(page);
    assert.equal(refused.ok, false, tool);
    assert.equal(refused.status, 'wrong password for "locked.pdf"', tool);
    await page.click('#popActions button');

    await enter(page, 0, PASSWORD);
    await page.waitForSelector('#files .file[data-i="0"] .thumb canvas');
    const pop = await runTool(page);
    assert.equal(pop.ok, true, tool + pop.note);
    const saved = await page.$$eval('#resultFiles [data-path]', (els) => els.map((b) => b.dataset.path));
    if (tool === 'pdf2txt') assert.match(readFileSync(saved[0], 'utf8'), /Secret 1[\s\S]*Secret 2/);
    else assert.deepEqual(saved.map((p) => p.split('/').pop()), ['locked - page 1.png', 'locked - page 2.png']);
    assert.deepEqual(errors, [], tool);
    await page.close();
  }
});

test('Organize pages shows a protected PDF\'s pages once its password is typed', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'organize');
  await choose(page, [lockedPdf('locked.pdf')]);
  await page.waitForSelector(field(0));
  await page.waitForFunction(() => document.getElementById('pageCount').textContent.includes('Couldn\'t show the pages of "locked.pdf"'));
  await enter(page, 0, PASSWORD);
  await page.waitForFunction(() => document.querySelectorAll('#pageGrid .ptile').length === 2);
  assert.equal(await page.textContent('#pageCount'), '2 pages');
  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  const saved = await page.$eval('#resultFiles [data-path]', (b) => b.dataset.path);
  assert.deepEqual(lockedTexts(saved), ['Secret 1', 'Secret 2']);
  assert.deepEqual(errors, []);
  await page.close();
});
