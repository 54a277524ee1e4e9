// Watermark from the page: its options, the form they send (only the
// chosen kind of stamp: the text, or the picture as a file part of its
// own), and the result listed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serverAndBrowser, openPage, pick, choose, makePdf, makePng, runTool, run, checkPDF, listed, sentFields,
  savedPaths, optionLabels } from './browser.mjs';

const { s, browser } = await serverAndBrowser();

// The form's file parts, by name: a picture sent as a plain field isn't one.
const fileParts = (page) => page.evaluate(() => window.sentFiles);
const field = (label) => `#options .field:has(.lbl:text-is("${label}")) input`;
const segment = (page, key, value) => page.click(`#options .seg[data-k="${key}"] [data-v="${value}"]`);
const chooseKind = (page, kind) => segment(page, 'kind', kind);
const pickStamp = (page) => page.setInputFiles(field('Picture'), [{ ...makePng('logo.png'), mimeType: 'image/png' }]);
// Lines of `pdfimages -list`: the pages that show an image.
const imagePages = (path) => run('pdfimages', ['-list', path]).split('\n').slice(2).filter(Boolean).map((l) => Number(l.trim().split(/\s+/)[0]));

const LABELS = ['Watermark', '?', 'Opacity (%)', 'Angle (degrees)', 'Size (% of page width)', 'Position', 'Layer', 'Pages'];
const withStamp = (kind) => LABELS.map((l) => (l === '?' ? kind : l));

test('Watermark shows its options, sends only the chosen stamp and lists its result', async () => {
  const cases = [
    {
      name: 'text, after a picture was chosen',
      // A picture picked first and then left for the text is not sent.
      steps: async (page) => {
        await chooseKind(page, 'picture');
        await pickStamp(page);
        await chooseKind(page, 'text');
        await page.fill(field('Text'), 'DRAFT');
        // Level, so that pdftotext reads the word whole.
        await page.fill(field('Angle (degrees)'), '0');
      },
      angle: '0',
      stamp: ['text', 'DRAFT'],
      files: ['a.pdf'],
      check: (saved) => assert.match(run('pdftotext', ['-f', '2', '-l', '2', saved, '-']), /DRAFT/),
    },
    {
      name: 'picture, kept while the fields are drawn again',
      steps: async (page) => {
        await page.fill(field('Text'), 'left behind');
        await chooseKind(page, 'picture');
        assert.deepEqual(await optionLabels(page), withStamp('Picture'));
        await pickStamp(page);
        await segment(page, 'layer', 'behind');
      },
      angle: '',
      stamp: ['stamp', 'logo.png'],
      files: ['a.pdf', 'logo.png'],
      check: (saved) => assert.deepEqual(imagePages(saved), [2, 3]),
    },
  ];
  for (const c of cases) {
    const { page, errors } = await openPage(browser, s);
    await page.evaluate(() => {
      const append = FormData.prototype.append;
      window.sentFiles = [];
      FormData.prototype.append = function (k, v, ...rest) {
        if (v instanceof Blob) window.sentFiles.push(v.name);
        return append.call(this, k, v, ...rest);
      };
    });
    await pick(page, 'watermark');
    assert.equal(await page.textContent('#toolGroup'), 'Edit', c.name);
    assert.equal(await page.textContent('#toolTitle'), 'Watermark');
    assert.deepEqual(await optionLabels(page), withStamp('Text'));
    assert.equal(await page.inputValue('#options select[data-k="position"]'), 'center');
    assert.equal(await page.getAttribute(field('Angle (degrees)'), 'placeholder'), 'Diagonal');
    await c.steps(page);
    await page.selectOption('#options select[data-k="position"]', 'top-right');
    await page.fill(field('Opacity (%)'), '45');
    await page.fill(field('Size (% of page width)'), '25');
    await page.fill(field('Pages'), '2-3');

    await choose(page, [makePdf('a.pdf', 3)]);
    assert.deepEqual(await listed(page), ['a.pdf'], c.name);
    const pop = await runTool(page);
    assert.equal(pop.ok, true, `${c.name}: ${pop.note}`);
    const layer = c.stamp[0] === 'stamp' ? 'behind' : 'above';
    assert.deepEqual(await sentFields(page), [['files', 'a.pdf'], ['angle', c.angle], ['position', 'top-right'], ['layer', layer],
      ['pages', '2-3'], c.stamp, ['opacity', '0.45'], ['scale', '0.25']], c.name);
    assert.deepEqual(await fileParts(page), c.files, c.name);
    const [saved] = await savedPaths(page);
    assert.match(saved, /\/a - watermarked( \(\d+\))?\.pdf$/, c.name);
    assert.equal(checkPDF(saved).pages, 3);
    c.check(saved);
    assert.deepEqual(errors, [], c.name);
    await page.close();
  }
});
