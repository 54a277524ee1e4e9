// The page at every width, in both colour schemes and in each state of a
// run: every tool in reach, no sideways scroll, the run in sight, nothing
// that axe-core counts against WCAG 2.2 A/AA, and the keyboard kept inside
// an open dialog.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startServer, launchBrowser, openPage, pick, choose, makePdf, shot } from './browser.mjs';

const s = await startServer();
const browser = await launchBrowser();
after(async () => {
  await browser.close();
  await s.stop();
});

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const WIDTHS = [1280, 768, 420, 320];
const SCHEMES = ['light', 'dark'];
const HEIGHT = 800;

async function open(width, scheme = 'light') {
  const opened = await openPage(browser, s, { size: [width, HEIGHT] });
  await opened.page.emulateMedia({ colorScheme: scheme });
  // The page allows scripts from its own origin only, so axe is served from there.
  await opened.page.route('**/axe.min.js', (route) => route.fulfill({ contentType: 'text/javascript', body: axeSource }));
  return opened;
}

async function axeViolations(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ url: `${s.base}/axe.min.js` });
  const found = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
    // Off by default as experimental, though it checks WCAG 2.5.3 (a name holds the visible words).
    rules: { 'label-content-name-mismatch': { enabled: true } },
  }));
  return found.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

const sideways = (page) => page.evaluate(() => {
  const main = document.querySelector('.main');
  return document.documentElement.scrollWidth > innerWidth || main.scrollWidth > main.clientWidth;
});

// Each state is set up on a fresh page; `end` lets a held run finish.
const STATES = {
  idle: async () => ({}),
  files: async (page) => {
    await choose(page, [makePdf('quarterly report.pdf', 2), makePdf('b.pdf')]);
    return {};
  },
  running: async (page) => {
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route('**/api/merge', async (route) => {
      await held;
      await route.continue();
    });
    await pick(page, 'merge');
    await choose(page, [makePdf('a.pdf'), makePdf('b.pdf')]);
    await page.click('#goTop');
    await page.waitForSelector('#cancel:not([hidden])');
    return { end: release };
  },
  // Pages as tiles, one of them selected and one turned.
  organize: async (page) => {
    await pick(page, 'organize');
    await choose(page, [makePdf('a.pdf', 3), makePdf('b.pdf', 2)]);
    await page.waitForFunction(() => document.querySelectorAll('#pageGrid .ptile').length === 5);
    await page.click('#pageGrid .ptile:nth-child(2) .pthumb');
    await page.click('#pageGrid .ptile:nth-child(4) [data-act="right"]');
    return {};
  },
  result: async (page) => {
    await choose(page, [makePdf('one.pdf', 2)]);
    await page.click('#options [data-v="72"]');
    await page.click('#goBtn');
    await page.waitForSelector('#pop:not([hidden])');
    return {};
  },
};

test('every width, scheme and state: no sideways scroll and no WCAG A/AA violations', async () => {
  for (const width of WIDTHS) {
    for (const scheme of SCHEMES) {
      for (const [state, setUp] of Object.entries(STATES)) {
        const where = `${width}px ${scheme} ${state}`;
        const { page, errors } = await open(width, scheme);
        const { end } = await setUp(page);
        assert.equal(await sideways(page), false, `sideways scroll at ${where}`);
        assert.deepEqual(await axeViolations(page), [], where);
        if (state === 'running') {
          // The run shows where everybody looks first: the header's button says how far it is.
          const top = await page.evaluate(() => {
            const b = document.getElementById('goTop').getBoundingClientRect();
            return { text: document.getElementById('goTop').innerText, inView: b.top >= 0 && b.bottom <= innerHeight && b.right <= innerWidth };
          });
          assert.match(top.text, /Converting… \d+%/, where);
          assert.equal(top.inView, true, where);
          assert.equal(await page.isVisible('#cancel'), true, where);
        }
        await shot(page, `page-${width}-${scheme}-${state}`);
        end?.();
        if (end) await page.waitForSelector('#pop:not([hidden])');
        assert.deepEqual(errors, [], where);
        await page.close();
      }
    }
  }
});

test('every tool is reached by a click on its tab or through All tools, at every width', async () => {
  for (const width of WIDTHS) {
    const { page } = await open(width);
    const tools = await page.evaluate(async () => (await import('./catalogue.js')).TOOLS.map((t) => [t.id, t.name]));
    for (const [id, name] of tools) {
      await pick(page, id);
      assert.equal(await page.textContent('#toolTitle'), name, `${id} at ${width}px`);
      assert.equal(await page.getAttribute(`#toolnav [data-id="${id}"]`, 'aria-current'), 'page', `${id} at ${width}px`);
      assert.equal(await sideways(page), false, `${id} at ${width}px`);
    }
    await page.close();
  }
});

test('names and states a screen reader is given', async () => {
  const { page } = await open(320);
  await choose(page, [makePdf('report.pdf'), makePdf('notes.pdf')]);
  const seen = await page.evaluate(() => ({
    goTop: document.getElementById(document.getElementById('goTop').getAttribute('aria-labelledby')).textContent,
    drop: document.getElementById('drop').getAttribute('role'),
    rows: [...document.querySelectorAll('#files button')].map((b) => b.getAttribute('aria-label')),
    pressed: [...document.querySelectorAll('#options .seg button')].map((b) => `${b.textContent}=${b.getAttribute('aria-pressed')}`),
  }));
  assert.deepEqual(seen, {
    goTop: 'Convert to images',
    drop: 'button',
    rows: ['Remove report.pdf', 'Remove notes.pdf'],
    pressed: ['PNG=true', 'JPG=false', 'Screen 72=false', 'Standard 150=true', 'Print 300=false'],
  });
  await page.click('#options [data-v="300"]');
  assert.equal(await page.getAttribute('#options [data-v="300"]', 'aria-pressed'), 'true');
  await page.close();
});

test('Tab and Shift+Tab stay inside an open dialog', async () => {
  const { page } = await open(768);
  const inside = (id) => page.evaluate((id) => document.querySelector(`#${id} .dialog`).contains(document.activeElement), id);
  const dialogs = [
    ['allTools', () => page.click('#moreBtn')],
    ['pop', () => STATES.result(page)],
  ];
  for (const [id, show] of dialogs) {
    await show();
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press(key);
        assert.equal(await inside(id), true, `${id} after ${i + 1} × ${key}`);
      }
    }
    await page.keyboard.press('Escape');
  }
  await page.close();
});

test('forced colours: the chosen option stands out and every button keeps an edge', async () => {
  const { page } = await open(768);
  await page.emulateMedia({ forcedColors: 'active' });
  await choose(page, [makePdf('a.pdf')]);
  const look = await page.evaluate(() => {
    const css = (el) => getComputedStyle(el);
    const segs = [...document.querySelectorAll('#options .seg button')];
    const on = segs.filter((b) => b.classList.contains('on')).map((b) => css(b).backgroundColor);
    const off = segs.filter((b) => !b.classList.contains('on')).map((b) => css(b).backgroundColor);
    const edgeless = [...document.querySelectorAll('.btn, .icon-btn, .seg button, #moreBtn')]
      .filter((b) => b.offsetParent !== null && css(b).borderTopStyle === 'none' && css(b).outlineStyle === 'none')
      .map((b) => b.id || b.className);
    return { on, off, edgeless };
  });
  assert.ok(look.on.every((c) => !look.off.includes(c)), `chosen ${look.on} against ${look.off}`);
  assert.deepEqual(look.edgeless, []);
  await page.close();
});

test('400 % zoom of a 1280 × 800 window: a 320 × 200 view still reaches the run', async () => {
  const { page } = await open(320);
  await page.setViewportSize({ width: 320, height: 200 });
  await choose(page, [makePdf('a.pdf')]);
  assert.equal(await sideways(page), false);
  await page.click('#goBtn');
  await page.waitForSelector('#pop:not([hidden])');
  assert.equal(await page.textContent('#popTitle'), 'Conversion complete');
  await shot(page, 'page-320x200-result');
  await page.close();
});
