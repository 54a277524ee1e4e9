// Drives the page in Debian's Chromium against the real server, and makes
// the small input files that the page tests drop onto it.
import { chromium } from 'playwright-core';
import { after } from 'node:test';
import { mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { screenshotPath, startServer } from '../api/server.mjs';
import { pageCount, pageSizes, pdftotext, qpdfCheck, run } from '../api/pdf.mjs';
import { makeFakes } from '../api/fakes.mjs';

export { startServer, run, makeFakes };

// A server and a browser for the tests of one file, both stopped after them.
export async function serverAndBrowser() {
  const s = await startServer();
  const browser = await launchBrowser();
  after(async () => {
    await browser.close();
    await s.stop();
  });
  return { s, browser };
}

// qpdf --check, pdfinfo and pdftotext must all accept the file; gives the
// page count and each page's MediaBox size.
export function checkPDF(path) {
  qpdfCheck(path);
  pdftotext(path);
  return { pages: pageCount(path), sizes: pageSizes(path) };
}

export const SIZES = { wide: [1180, 780], mid: [1000, 780], narrow: [700, 780], small: [600, 780] };

// One browser with a fresh profile per test file.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'tarvelo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1180, height: 780 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page of server s. `errors` collects console errors and uncaught
// exceptions, `foreign` every request that leaves the server's origin.
export async function openPage(browser, s, { token = true, size = SIZES.wide } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: size[0], height: size[1] });
  const errors = [];
  const foreign = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => { if (!r.url().startsWith(s.base + '/')) foreign.push(r.url()); });
  // Chromium does not report bodies that hold files, so the forms the page
  // posts are noted on their way out.
  await page.addInitScript(() => {
    const send = window.fetch;
    const post = XMLHttpRequest.prototype.send;
    window.sentForms = [];
    const note = (body) => {
      if (body instanceof FormData) window.sentForms.push([...body].map(([k, v]) => [k, typeof v === 'string' ? v : v.name]));
    };
    window.fetch = (url, init) => {
      note(init?.body);
      return send(url, init);
    };
    XMLHttpRequest.prototype.send = function (body) {
      note(body);
      return post.call(this, body);
    };
  });
  await page.goto(token ? s.address : s.base + '/');
  await page.waitForFunction(() => document.getElementById('toolDesc').textContent !== '');
  return { page, errors, foreign };
}

// Chooses a tool the way a user does: a tab when it has one, else the overlay.
export async function pick(page, id) {
  const tab = page.locator(`#toolnav .navbtn[data-id="${id}"]`);
  if (await tab.count()) return tab.click();
  await page.click('#moreBtn');
  await page.click(`#toolGrid .tcard[data-id="${id}"]`);
}

// Drops files (name + bytes) onto the element matching selector, as a drag from the desktop would.
export async function dropFiles(page, selector, list) {
  const plain = list.map((f) => ({ name: f.name, data: f.buffer.toString('base64') }));
  await page.evaluate(({ selector, plain }) => {
    const dt = new DataTransfer();
    for (const f of plain) dt.items.add(new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name));
    const target = document.querySelector(selector);
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    }
  }, { selector, plain });
}

export const choose = (page, list) => page.setInputFiles('#picker', list.map((f) => ({ ...f, mimeType: 'application/octet-stream' })));

// A PDF of `pages` pages built by hand, so that tests need no tool to make
// their inputs. Page i is 200 points square and shows its number unless
// look(i) gives it another `size`, other `lines` of text (30 points apart,
// from 100 points below the top), a `rotate` value or extra `draw`
// operators.
export function makePdf(name, pages = 1, look = () => ({})) {
  const objs = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  for (let i = 0; i < pages; i++) {
    const { size = [200, 200], lines = [`Page ${i + 1}`], rotate = 0, draw = '' } = look(i);
    const id = objs.length + 1;
    kids.push(`${id} 0 R`);
    const text = lines.map((l, j) => `BT /F1 24 Tf 40 ${size[1] - 100 - 30 * j} Td (${l.replace(/[()\\]/g, '\\$&')}) Tj ET`);
    const content = [draw, ...text].filter(Boolean).join('\n');
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${size.join(' ')}] /Rotate ${rotate} /Resources << /Font << /F1 3 0 R >> >> /Contents ${id + 1} 0 R >>`);
    objs.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  }
  objs[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  let out = '%PDF-1.4\n';
  const offsets = objs.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return { name, buffer: Buffer.from(out, 'latin1') };
}

// A PDF printed by Chromium from `html`: real fonts embedded as subsets, as
// office programs write them.
export async function printPdf(browser, name, html) {
  const page = await browser.context.newPage();
  await page.setContent(html);
  const buffer = await page.pdf({ format: 'A4' });
  await page.close();
  return { name, buffer };
}

export function makePng(name, color = 'teal') {
  return { name, buffer: execFileSync('/usr/bin/convert', ['-size', '60x40', `xc:${color}`, 'png:-']) };
}

export function makeFile(name, size) {
  return { name, buffer: Buffer.alloc(size, 0x41) };
}

// Presses the main action button and waits for the run's pop-up.
export async function runTool(page) {
  await page.click('#goBtn');
  await page.waitForSelector('#pop:not([hidden])');
  return page.evaluate(() => ({
    ok: !document.querySelector('#pop .pop').classList.contains('err'),
    title: document.getElementById('popTitle').textContent,
    note: document.getElementById('popNote').textContent,
    actions: [...document.querySelectorAll('#popActions button')].map((b) => b.textContent),
    status: document.getElementById('status').textContent,
    statusErr: document.getElementById('status').classList.contains('err'),
    rows: document.querySelectorAll('#files .file').length,
  }));
}

// Names in the list, top to bottom.
export const listed = (page) => page.$$eval('#files .name', (els) => els.map((e) => e.textContent));

// The last form the page posted, without its output folder: each field as
// [name, value], a file as [name, file name].
export const sentFields = (page) => page.evaluate(() => window.sentForms.at(-1)?.filter(([k]) => k !== 'outDir'));

// The saved files the result lists.
export const savedPaths = (page) => page.$$eval('#resultFiles [data-path]', (els) => els.map((b) => b.dataset.path));

// The labels of the shown options, top to bottom.
export const optionLabels = (page) => page.$$eval('#options .lbl', (els) => els.map((e) => e.textContent));

export async function shot(page, name) {
  await page.screenshot({ path: screenshotPath(`${name}.png`) });
}
