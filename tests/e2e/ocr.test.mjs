// Make searchable from the page: the languages this PC has, the fields a
// run sends, and a scan that comes back with its words as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serverAndBrowser, openPage, pick, choose, makePdf, runTool, run, checkPDF, listed, sentFields,
  savedPaths, optionLabels } from './browser.mjs';

const { s, browser } = await serverAndBrowser();

// A page of text printed, scanned at 150 dpi and put back into a PDF: an
// image and no text.
function scan(name) {
  const dir = mkdtempSync(join(tmpdir(), 'tarvelo-scan-'));
  try {
    const { buffer } = makePdf('t.pdf', 1, () => ({ size: [420, 200], lines: ['Searchable words here'] }));
    writeFileSync(join(dir, 't.pdf'), buffer);
    execFileSync('pdftoppm', ['-r', '150', '-gray', '-png', '-singlefile', join(dir, 't.pdf'), join(dir, 'page')]);
    execFileSync('img2pdf', [join(dir, 'page.png'), '-o', join(dir, 'scan.pdf')]);
    return { name, buffer: readFileSync(join(dir, 'scan.pdf')) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const checked = (page) => page.$$eval('#options .checks input:checked', (els) => els.map((e) => e.value));

test('Make searchable offers the installed languages, sends them joined and lists a result with text', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'ocr');
  assert.equal(await page.textContent('#toolGroup'), 'Optimize');
  assert.equal(await page.textContent('#toolTitle'), 'Make searchable');
  assert.deepEqual(await optionLabels(page), ['Languages']);
  const offered = await page.$$eval('#options .checks label', (els) => els.map((e) => e.textContent.trim()));
  assert.ok(offered.includes('English') && offered.includes('German'), offered.join(', '));
  assert.deepEqual(await checked(page), ['eng']);
  await page.check('#options .checks input[value="deu"]');
  await page.uncheck('#options label.check:has-text("Turn pages upright") input');

  await choose(page, [scan('letter.pdf')]);
  assert.deepEqual(await listed(page), ['letter.pdf']);
  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  assert.match(pop.note, /1 page made searchable/);
  assert.deepEqual(await sentFields(page), [['files', 'letter.pdf'], ['upright', 'false'], ['redo', 'false'], ['languages', 'deu+eng']]);
  const [saved] = await savedPaths(page);
  assert.match(saved, /\/letter - searchable( \(\d+\))?\.pdf$/);
  assert.equal(checkPDF(saved).pages, 1);
  assert.match(run('pdftotext', [saved, '-']), /Searchable words here/);
  assert.deepEqual(errors, []);
  await page.close();
});
