#!/usr/bin/env node
// Page load to interactive on loopback, against the 300 ms goal: the median
// over ten loads in one browser of the time from the start of navigation to
// the end of DOMContentLoaded, which for a module script comes after it has
// run: the first tool is selected and every handler attached. Its line
// sets ours against the goal as the peer.
// Usage: bench/page-load.mjs [path/to/tarvelo]   (default $TARVELO_BIN, else build/tarvelo)
import { resolve } from 'node:path';

process.env.TARVELO_BIN = resolve(process.argv[2] || process.env.TARVELO_BIN || 'build/tarvelo');
const { heading, reportPageGoal } = await import('./lib/bench.mjs');
const { startServer, launchBrowser, openPage } = await import('../tests/e2e/browser.mjs');

const goal = 300;
heading('page-load', 'the page\'s load to interactive, against its goal', 'the median of 10 loads, ± half their range');
const s = await startServer();
const browser = await launchBrowser();
const times = [];
try {
  for (let i = 0; i < 11; i++) {
    const { page } = await openPage(browser, s);
    const ms = await page.evaluate(() => performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd);
    if (i > 0) times.push(ms);  // the first load also warms up the browser
    await page.close();
  }
} finally {
  await browser.close();
  await s.stop();
}
reportPageGoal('page-load', 'load to interactive, 10 loads', goal, times);
