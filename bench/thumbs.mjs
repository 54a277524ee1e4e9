#!/usr/bin/env node
// Page pictures of a long document, against the 1 s goal: the time from
// dropping a generated 500-page PDF on Organize pages to its row's picture
// and the first 20 page tiles drawn, in a 1920 × 1080 window, where about
// that many show. Each round opens the page afresh and drops once it has
// settled, as a user's first drop. Its line sets ours against the goal as
// the peer.
// Usage: bench/thumbs.mjs [path/to/tarvelo]   (default $TARVELO_BIN, else build/tarvelo)
import { resolve } from 'node:path';

process.env.TARVELO_BIN = resolve(process.argv[2] || process.env.TARVELO_BIN || 'build/tarvelo');
const { heading, reportPageGoal, rounds } = await import('./lib/bench.mjs');
const { startServer, launchBrowser, openPage, pick, makePdf } = await import('../tests/e2e/browser.mjs');

const goal = 1000;
const PAGES = 500;
const FIRST = 20;
heading('thumbs', `a ${PAGES}-page PDF dropped on Organize pages to its first ${FIRST} pictures, against its goal`,
  `the median of ${rounds} drops, each on a freshly opened page, ± half their range`);
const pdf = makePdf('long.pdf', PAGES, (i) => ({ lines: [`Page ${i + 1}`, 'of a long report'] }));
const s = await startServer();
const browser = await launchBrowser();
const times = [];
try {
  for (let i = 0; i <= rounds; i++) {
    const { page } = await openPage(browser, s, { size: [1920, 1080] });
    await pick(page, 'organize');
    // A user drops once the page has settled, pdf.js and its worker loaded.
    await page.waitForLoadState('networkidle');
    // The file is made in the page before the clock starts; the drop and
    // the drawing are timed, up to the frame that shows them.
    const ms = await page.evaluate(async ({ data, first }) => {
      const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], 'long.pdf');
      const dt = new DataTransfer();
      dt.items.add(file);
      const drop = document.getElementById('drop');
      const start = performance.now();
      for (const type of ['dragenter', 'dragover', 'drop']) {
        drop.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
      }
      const shown = () => document.querySelector('#files .thumb canvas')
        && [...document.querySelectorAll('#pageGrid .ptile')].slice(0, first).filter((t) => t.querySelector('canvas')).length === first;
      await new Promise((done) => {
        const look = () => (shown() ? done() : requestAnimationFrame(look));
        look();
      });
      return performance.now() - start;
    }, { data: pdf.buffer.toString('base64'), first: FIRST });
    if (i > 0) times.push(ms);  // the first drop also warms up the browser
    await page.close();
  }
} finally {
  await browser.close();
  await s.stop();
}
reportPageGoal('thumbs', `${PAGES}-page PDF, row picture and first ${FIRST} page tiles`, goal, times);
