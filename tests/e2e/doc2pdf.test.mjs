// Documents to PDF from the page: its card, a run that makes one PDF of a
// text document and a spreadsheet, and what the card says where the office
// suite is missing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import officeCrypto from 'officecrypto-tool';
import { startServer, launchBrowser, openPage, pick, choose, runTool, listed, checkPDF, run } from './browser.mjs';
import { convertFlat, sheetDoc, textDoc } from '../api/officedocs.mjs';

const docs = {
  ...convertFlat({ 'report.fodt': textDoc([['Quarterly report'], ['Second page']]) }, 'docx:MS Word 2007 XML'),
  ...convertFlat({ 'figures.fods': sheetDoc([{ name: 'Sales', rows: [['North', '12'], ['South', '7']] }]) }, 'xlsx'),
};
const locked = await officeCrypto.encrypt(docs['report.docx'], { password: 'secret' });
const s = await startServer();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  await s.stop();
});

test('the card, a run that makes one PDF, and the result', async () => {
  const { page, errors, foreign } = await openPage(browser, s);
  await pick(page, 'doc2pdf');
  assert.equal(await page.textContent('#toolTitle'), 'Documents to PDF');
  assert.equal(await page.textContent('#toolGroup'), 'Convert to PDF');
  assert.equal(await page.textContent('#dropTitle'), 'Drop documents here');
  assert.equal(await page.textContent('#dropHint'), 'DOCX · DOC · ODT · RTF · XLSX · XLS · ODS · CSV · PPTX · PPT · ODP');
  assert.match(await page.textContent('#options'), /Converted on this PC by LibreOffice/);

  await choose(page, [{ name: 'report.docx', buffer: docs['report.docx'] }, { name: 'figures.xlsx', buffer: docs['figures.xlsx'] }]);
  assert.deepEqual(await listed(page), ['report.docx', 'figures.xlsx']);
  await page.click('#files [data-a="up"][data-i="1"]');
  await page.check('#options input[type="checkbox"]');
  const response = page.waitForResponse('**/api/documents-to-pdf');
  const pop = await runTool(page);
  const reply = await (await response).json();
  assert.equal(pop.ok, true, pop.note);
  assert.equal(pop.title, 'Conversion complete');
  assert.match(pop.note, /^2 documents converted into one PDF\. Saved in /);
  assert.deepEqual(await page.evaluate(() => window.sentForms.at(-1)),
    [['files', 'figures.xlsx'], ['files', 'report.docx'], ['fitWidth', 'true'], ['combine', 'true']]);
  assert.deepEqual(reply.files.map((f) => basename(f)), ['figures - merged.pdf']);
  assert.equal(checkPDF(reply.files[0]).pages, 3);
  const text = run('pdftotext', [reply.files[0], '-']);
  assert.ok(text.indexOf('North') < text.indexOf('Quarterly report'), text);
  assert.deepEqual(await page.$$eval('#resultFiles [data-path]', (els) => els.map((e) => e.dataset.path)), reply.files);
  assert.deepEqual(errors, []);
  assert.deepEqual(foreign, []);
  await page.close();
});

test('a protected document: the refusal asks for its password in its row, and the next run sends it', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'doc2pdf');
  await choose(page, [{ name: 'locked.docx', buffer: locked }]);
  let pop = await runTool(page);
  assert.equal(pop.ok, false);
  assert.equal(pop.note, '"locked.docx" is password-protected. Type its password in its row');
  await page.click('#pop [data-close], #popActions button');
  const field = page.locator('#files .file .pw input');
  await field.fill('secret');
  await field.press('Enter');
  assert.equal(await field.count(), 1, 'the field stays for the next run');
  pop = await runTool(page);
  assert.equal(pop.ok, true, pop.note);
  assert.deepEqual(await page.evaluate(() => window.sentForms.at(-1).filter(([k]) => k.startsWith('password'))),
    [['password0', 'secret']]);
  // The refused run's reply is the one the browser logs as failed.
  assert.deepEqual(errors.filter((e) => !/status of 400/.test(e)), []);
  await page.close();
});

test('without the office suite the card says what to install', async () => {
  const page = await browser.context.newPage();
  await page.route('**/api/info', async (route) => {
    const real = await (await route.fetch()).json();
    await route.fulfill({ json: { ...real, officeMissing: 'libreoffice-core-nogui python3-uno' } });
  });
  await page.goto(s.address);
  await page.waitForFunction(() => document.getElementById('toolDesc').textContent !== '');
  await pick(page, 'doc2pdf');
  await page.waitForFunction(() => document.getElementById('options').textContent.includes('install'));
  assert.match(await page.textContent('#options'),
    /LibreOffice isn't installed on this PC.*sudo apt install libreoffice-core-nogui python3-uno/);
  await pick(page, 'txt2pdf');
  assert.doesNotMatch(await page.textContent('#options'), /LibreOffice/);
  await page.close();
});
