// Page numbers from the page: its options, the form they send (the chosen
// format as one pattern), and the result listed.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, runTool, run, checkPDF, sentFields, savedPaths,
  optionLabels } from './browser.mjs';

const s = await startServer();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  await s.stop();
});


test('Page numbers shows its options, sends the chosen format and lists its result', async () => {
  const cases = [
    { format: 'Page {n} of {total}', want: 'Page {n} of {total}', text: /Page 3 of 3/ },
    { format: '', pattern: 'Seite {n}/{total}', want: 'Seite {n}/{total}', text: /Seite 3\/3/ },
  ];
  for (const c of cases) {
    const { page, errors } = await openPage(browser, s);
    await pick(page, 'pagenumbers');
    assert.equal(await page.textContent('#toolGroup'), 'Edit');
    assert.equal(await page.textContent('#toolTitle'), 'Page numbers');
    assert.deepEqual(await optionLabels(page), ['Position', 'Format', 'First number', 'Pages', 'Font size', 'Margin (points)']);
    const presets = await page.$$eval('#options select[data-k="preset"] option', (els) => els.map((e) => e.textContent));
    assert.deepEqual(presets, ['1', 'Page 1 of 12', '1 / 12', 'Custom pattern']);
    assert.equal(await page.inputValue('#options select[data-k="position"]'), 'bottom-center');
    await page.selectOption('#options select[data-k="position"]', 'top-right');
    await page.selectOption('#options select[data-k="preset"]', c.format);
    if (c.pattern) {
      assert.deepEqual(await optionLabels(page), ['Position', 'Format', 'Pattern', 'First number', 'Pages', 'Font size', 'Margin (points)']);
      await page.fill('#options .field:has(.lbl:text-is("Pattern")) input', c.pattern);
    }
    await page.fill('#options .field:has(.lbl:text-is("Pages")) input', '2-3');
    await page.fill('#options .field:has(.lbl:text-is("First number")) input', '2');

    await choose(page, [makePdf('a.pdf', 3)]);
    const pop = await runTool(page);
    assert.equal(pop.ok, true, pop.note);
    assert.deepEqual(await sentFields(page), [['files', 'a.pdf'], ['position', 'top-right'], ['start', '2'], ['pages', '2-3'],
      ['fontSize', '10'], ['margin', '28'], ['format', c.want]]);
    const [saved] = await savedPaths(page);
    assert.match(saved, /\/a - numbered( \(\d+\))?\.pdf$/);
    checkPDF(saved);
    assert.match(run('pdftotext', ['-f', '3', '-l', '3', saved, '-']), c.text);
    assert.deepEqual(errors, []);
    await page.close();
  }
});
