// Protect and Unlock from the page: their options, the form they send, the
// two typings of a password that must match before anything is sent, and
// the results listed.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, runTool, run, sentFields, savedPaths } from './browser.mjs';

const s = await startServer();
const browser = await launchBrowser();
const work = mkdtempSync(join(tmpdir(), 'tarvelo-secure-'));
after(async () => {
  await browser.close();
  await s.stop();
  rmSync(work, { recursive: true, force: true });
});

// The option fields of a password: the first typing, the Show button, the second typing.
const pw = (label) => ({
  first: `#options .field:has(> label.lbl:text-is("${label}")) .pw-pair input`,
  show: `#options .field:has(> label.lbl:text-is("${label}")) .pw-pair button`,
  again: `#options .field:has(> label.lbl:text-is("${label}")) > input`,
});

test('Protect shows its options, sends them and lists its result', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'protect');
  assert.equal(await page.textContent('#toolGroup'), 'Secure');
  const checks = await page.$$eval('#options .checks input', (els) => els.map((e) => `${e.value}=${e.checked}`));
  assert.deepEqual(checks, ['print=true', 'print-high=true', 'copy=true', 'edit=false', 'forms=false', 'comment=false',
    'assemble=false']);
  const open = pw('Password to open'), owner = pw('Owner password');
  for (const f of [open, owner]) {
    assert.equal(await page.getAttribute(f.first, 'type'), 'password');
    assert.equal(await page.getAttribute(f.again, 'type'), 'password');
  }
  await page.fill(open.first, 'Open-1');
  await page.fill(open.again, 'Open-1');
  await page.fill(owner.first, 'Own-2');
  await page.fill(owner.again, 'Own-2');
  await page.click(open.show);
  assert.deepEqual([await page.getAttribute(open.first, 'type'), await page.getAttribute(open.again, 'type'),
    await page.getAttribute(open.show, 'aria-pressed')], ['text', 'text', 'true']);
  await page.uncheck('#options .checks input[value="copy"]');
  await page.check('#options .checks input[value="comment"]');

  await choose(page, [makePdf('a.pdf', 2)]);
  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  assert.deepEqual(await sentFields(page), [['files', 'a.pdf'], ['openPassword', 'Open-1'], ['ownerPassword', 'Own-2'],
    ['allow', 'print,print-high,comment']]);
  const [saved] = await savedPaths(page);
  assert.match(saved, /\/a - protected\.pdf$/);
  const shown = run('qpdf', ['--show-encryption', '--password=Open-1', saved]);
  assert.match(shown, /^R = 6$/m);
  assert.match(shown, /^modify annotations: allowed$/m);
  assert.match(shown, /^extract for any purpose: not allowed$/m);
  assert.match(run('pdftotext', ['-upw', 'Open-1', saved, '-']), /Page 1/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('two typings of a password that differ are refused before anything is sent', async () => {
  const cases = [
    { label: 'Password to open', first: 'abc', again: 'abd' },
    { label: 'Owner password', first: 'owner', again: '' },
  ];
  for (const c of cases) {
    const { page } = await openPage(browser, s);
    await pick(page, 'protect');
    await choose(page, [makePdf('a.pdf')]);
    await page.fill(pw(c.label).first, c.first);
    if (c.again) await page.fill(pw(c.label).again, c.again);
    const pop = await runTool(page);
    const message = `The two entries of "${c.label}" don't match. Type the same password in both fields.`;
    assert.deepEqual([pop.ok, pop.note, pop.status, pop.statusErr], [false, message, message, true], c.label);
    assert.equal(await sentFields(page), undefined, c.label);
    await page.close();
  }
});

test('Unlock sends the row\'s password and lists the unlocked file', async () => {
  writeFileSync(join(work, 'open.pdf'), makePdf('open.pdf', 1, () => ({ lines: ['Secret'] })).buffer);
  run('qpdf', ['--encrypt', 'Key-7', 'owner-x', '256', '--', join(work, 'open.pdf'), join(work, 'x.pdf')]);
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'unlock');
  assert.equal(await page.textContent('#options .hint'),
    'Type the password of each locked file in its row. A file restricted by an owner password alone needs none.');
  await choose(page, [{ name: 'x.pdf', buffer: readFileSync(join(work, 'x.pdf')) }]);
  await page.waitForSelector('#files .pw input');
  await page.fill('#files .pw input', 'Key-7');
  const pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  assert.match(pop.note, /^unlocked 1 PDF · "x\.pdf" had a password to open\. Saved in /);
  assert.deepEqual(await sentFields(page), [['files', 'x.pdf'], ['password0', 'Key-7']]);
  const [saved] = await savedPaths(page);
  assert.match(saved, /\/x - unlocked\.pdf$/);
  assert.match(run('qpdf', ['--show-encryption', saved]), /File is not encrypted/);
  assert.match(run('pdftotext', [saved, '-']), /Secret/);
  assert.deepEqual(errors, []);
  await page.close();
});
