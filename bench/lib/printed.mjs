// Reports as a browser prints them: the kind of PDF most people merge and
// split. Each page has a heading, running text with links, a chart drawn
// with translucent bars and a table of figures in four subset fonts, and the
// PDF is tagged, as browsers and office suites print by default, so a page
// comes to about a hundred objects, most of them the document's logical
// structure. Printed by Debian's Chromium, one browser for all of a bench's
// reports.
import { chromium } from 'playwright-core';
import { lcg, words } from './inputs.mjs';

function reportHTML(pages, seed) {
  const rnd = lcg(seed);
  const say = (n) => Array.from({ length: n }, () => words[rnd() % words.length]).join(' ');
  const bars = () => Array.from({ length: 12 }, (_, i) => `<rect x="${i * 48}" y="${100 - (rnd() % 100)}" ` +
    `width="36" height="120" fill="hsl(${i * 30},60%,50%)" fill-opacity="0.${5 + (i % 4)}"/>`).join('');
  const row = () => '<tr>' + Array.from({ length: 5 }, (_, c) =>
    `<td>${c ? ((rnd() % 100000) / 100).toFixed(2) : say(2)}</td>`).join('') + '</tr>';
  let body = '';
  for (let p = 0; p < pages; p++) {
    body += `<section><h1>Section ${p + 1}: ${say(3)}</h1>` +
      `<p>${say(60)} <a href="https://example.com/${seed}/${p}/a">${say(2)}</a> ${say(40)} <b>${say(5)}</b> ` +
      `<i>${say(6)}</i></p><svg width="600" height="120">${bars()}</svg>` +
      `<table>${Array.from({ length: 8 }, row).join('')}</table>` +
      `<p>${say(50)} <a href="https://example.com/${seed}/${p}/b">${say(2)}</a> <code>${say(4)}</code> ` +
      `${say(30)}</p></section>`;
  }
  return '<!doctype html><html><head><meta charset="utf-8"><style>' +
    'body{font-family:"DejaVu Sans",sans-serif;font-size:10pt;line-height:1.4}' +
    'h1{font-family:"DejaVu Serif",serif;font-size:15pt;color:#235} section{break-after:page}' +
    'table{border-collapse:collapse;width:100%} td{border:1px solid #999;padding:2px 5px}' +
    'td:nth-child(n+2){text-align:right;font-family:"DejaVu Sans Mono",monospace}' +
    `</style></head><body>${body}</body></html>`;
}

// The PDFs (as Buffers) of count reports of pages pages each, seeds 1…count.
export async function printedReports(count, pages) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  });
  try {
    const page = await browser.newPage();
    const pdfs = [];
    for (let seed = 1; seed <= count; seed++) {
      await page.setContent(reportHTML(pages, seed));
      pdfs.push(await page.pdf({ format: 'A4', tagged: true, margin: { top: '18mm', bottom: '18mm', left: '18mm', right: '18mm' } }));
    }
    return pdfs;
  } finally {
    await browser.close();
  }
}
