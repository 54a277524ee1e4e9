// The page's shell, file list, options and run flow in Chromium against the real server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, launchBrowser, openPage, pick, dropFiles, choose, makePdf, makePng, makeFile, runTool, listed,
} from './browser.mjs';
import { TOOLS } from '../../ui/catalogue.js';

let s;
let browser;
before(async () => {
  s = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await s?.stop();
});

const tabs = (page) => page.$$eval('#toolnav .navbtn', (els) => els.map((e) => e.dataset.id + (e.classList.contains('on') ? '*' : '') + (e.classList.contains('extra') ? '+' : '')));
// The labels of the options shown, and the hints under them.
const optionFields = (page) => page.$$eval('#options > *', (els) => els.map((e) => e.querySelector('.lbl')?.textContent ?? e.textContent.trim()));
const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.className);

test('tab bar, fifth tab and the tool overlay', async () => {
  const { page, errors } = await openPage(browser, s);
  assert.deepEqual(await tabs(page), ['pdf2img*', 'img2pdf', 'merge', 'compress']);
  assert.equal(await page.textContent('#toolTitle'), 'PDF to Images');
  assert.equal(await page.textContent('#goTopLabel'), 'Convert to images');

  await page.click('#moreBtn');
  assert.equal(await page.isVisible('#allTools'), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'pdf2img');
  assert.deepEqual(await page.$$eval('#toolGrid .tcard', (els) => els.map((e) => e.dataset.id)),
    ['pdf2img', 'pdf2txt', 'img2pdf', 'txt2pdf', 'doc2pdf', 'merge', 'split', 'compress', 'rotate', 'ocr', 'organize', 'protect', 'unlock', 'pagenumbers', 'watermark']);
  await page.click('#allToolsTitle');
  assert.equal(await page.isVisible('#allTools'), true, 'a click inside the dialog keeps it open');
  await page.mouse.click(5, 5);
  assert.equal(await page.isVisible('#allTools'), false, 'a click on the backdrop closes it');
  assert.equal(await focused(page), 'moreBtn');

  const cases = [
    ['pdf2txt', 'PDF to Text', 'Drop PDF files here', 'PDF'],
    ['txt2pdf', 'Text to PDF', 'Drop text files here', 'TXT · MD · CSV · LOG'],
    ['split', 'Split PDF', 'Drop PDF files here', 'PDF'],
    ['rotate', 'Rotate PDF', 'Drop PDF files here', 'PDF'],
    ['organize', 'Organize pages', 'Drop PDF files here', 'PDF'],
  ];
  for (const [id, name, dropTitle, hint] of cases) {
    await pick(page, id);
    assert.deepEqual(await tabs(page), ['pdf2img', 'img2pdf', 'merge', 'compress', `${id}*+`], id);
    assert.equal(await page.textContent('#toolTitle'), name);
    assert.equal(await page.textContent('#dropTitle'), dropTitle);
    assert.equal(await page.textContent('#dropHint'), hint);
  }
  await page.focus('#toolnav [data-id="img2pdf"]');
  await page.keyboard.press('Enter');
  assert.deepEqual(await tabs(page), ['pdf2img', 'img2pdf*', 'merge', 'compress']);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), 'img2pdf', 'the chosen tab keeps the focus');
  assert.equal(await page.textContent('#dropHint'), 'JPG · JPEG · PNG · GIF · BMP · TIF · TIFF · WEBP');
  assert.equal(await page.getAttribute('#picker', 'accept'), '.jpg,.jpeg,.png,.gif,.bmp,.tif,.tiff,.webp');

  await page.click('#moreBtn');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#allTools'), false);
  assert.equal(await focused(page), 'moreBtn');
  assert.deepEqual(errors, []);
  await page.close();
});

test('options follow the tool and their show conditions', async () => {
  const { page } = await openPage(browser, s);
  const fields = () => optionFields(page);
  await pick(page, 'split');
  assert.deepEqual(await fields(), ['Mode', 'Pages per file']);
  assert.equal(await page.inputValue('#options input[type=number]'), '1');
  await page.focus('#options .seg button[data-v="range"]');
  await page.keyboard.press('Enter');
  assert.deepEqual(await fields(), ['Mode', 'Pages to keep']);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.v), 'range', 'the chosen segment keeps the focus');
  assert.equal(await page.getAttribute('#options input', 'placeholder'), 'e.g. 1-3, 5 · odd · 10-l');
  assert.equal(await page.getAttribute('#options .seg .on', 'data-v'), 'range');

  await pick(page, 'pdf2txt');
  assert.deepEqual(await fields(), ['Mark page breaks in the text',
    'Scanned PDFs (photos of paper) contain no text layer and will come out empty.']);
  assert.equal(await page.isChecked('#options input[type=checkbox]'), true);
  await pick(page, 'merge');
  assert.deepEqual(await fields(), ['Mode', 'Bookmarks', 'Blank page after odd-length files',
    'For double-sided printing: every file then starts on the front of a sheet.']);
  await page.close();
});

test('switching tools keeps the list between PDF tools and empties it for another kind', async () => {
  const { page } = await openPage(browser, s);
  await pick(page, 'merge');
  await choose(page, [makePdf('one.pdf')]);
  assert.equal(await page.isDisabled('#goBtn'), true);
  assert.equal(await page.isDisabled('#goTop'), true);
  assert.equal(await page.textContent('#status'), 'Add at least 2 files.');
  await choose(page, [makePdf('two.pdf')]);
  assert.equal(await page.isDisabled('#goBtn'), false);
  assert.equal(await page.isDisabled('#goTop'), false);
  assert.equal(await page.textContent('#status'), '');

  await pick(page, 'split');
  assert.deepEqual(await listed(page), ['one.pdf', 'two.pdf']);
  assert.equal(await page.$$eval('#files [data-a="up"]', (b) => b.length), 0, 'Split has no order buttons');
  await pick(page, 'img2pdf');
  assert.deepEqual(await listed(page), []);
  assert.equal(await page.isVisible('#filesBar'), false);
  assert.equal(await page.isDisabled('#goBtn'), true);
  await page.close();
});

test('adding files: filter, refusal, badges, sizes and names shown as text', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'merge');
  await dropFiles(page, '#drop', ['a.pdf', 'b.docx', 'c.txt', 'd.xls', 'e.png'].map((n) => makeFile(n, 10)));
  assert.deepEqual(await listed(page), ['a.pdf']);
  assert.equal(await page.textContent('#status'), "Skipped 4 file(s) this tool can't use: b.docx, c.txt, d.xls");
  assert.equal(await page.getAttribute('#status', 'class'), 'status err');

  // Dropped outside the zone, the files still join the list.
  const odd = 'a "quoted" <b>bold</b> & <img src=x onerror=alert(1)>.PDF';
  await dropFiles(page, '.offline', [makeFile(odd, 0), makeFile('big.pdf', 1572864), makeFile('kb.pdf', 1536), makeFile('edge.pdf', 1048575)]);
  assert.deepEqual(await listed(page), ['a.pdf', odd, 'big.pdf', 'kb.pdf', 'edge.pdf']);
  assert.equal(await page.$$eval('#files b, #files img', (els) => els.filter((e) => !e.classList.contains('name')).length), 0);
  assert.equal(await page.getAttribute('#files li:nth-child(2) .name', 'title'), odd);
  assert.deepEqual(await page.$$eval('#files .size', (els) => els.map((e) => e.textContent)), ['1 KB', '1 KB', '1.5 MB', '2 KB', '1024 KB']);
  assert.equal(await page.textContent('#filesCount'), '5 files · 2.5 MB');
  assert.equal(await page.textContent('#status'), "Skipped 4 file(s) this tool can't use: b.docx, c.txt, d.xls",
    'an error stays while files are added');

  // Order buttons: the ends are disabled, moves swap neighbours, and editing clears the error.
  assert.deepEqual(await page.$$eval('#files button:disabled', (els) => els.map((e) => e.dataset.a + e.dataset.i)), ['up0', 'down4']);
  await page.focus('#files [data-a="down"][data-i="0"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.a + document.activeElement.dataset.i), 'down1',
    'the focus moves with the file');
  await page.click('#files [data-a="up"][data-i="4"]');
  await page.click('#files [data-a="rm"][data-i="2"]');
  assert.deepEqual(await listed(page), [odd, 'a.pdf', 'edge.pdf', 'kb.pdf']);
  assert.equal(await page.textContent('#status'), '');
  assert.equal(await page.textContent('#filesCount'), '4 files · 1.0 MB');
  await page.click('#clearBtn');
  assert.deepEqual(await listed(page), []);
  assert.equal(await page.isVisible('#filesBar'), false);

  await pick(page, 'img2pdf');
  await choose(page, [makePng('Photo.JPG'), makePng('scan.tiff'), makePng('pic.webp')]);
  assert.deepEqual(await page.$$eval('#files .badge', (els) => els.map((e) => `${e.className} ${e.textContent}`)),
    ['badge img JPG', 'badge img TIFF', 'badge img WEBP']);
  assert.equal(await page.textContent('#filesCount'), '3 files · 1 KB');

  // Drag feedback on the zone.
  await page.dispatchEvent('#drop', 'dragover');
  assert.match(await page.getAttribute('#drop', 'class'), /\bover\b/);
  await page.dispatchEvent('#drop', 'dragleave');
  assert.doesNotMatch(await page.getAttribute('#drop', 'class'), /\bover\b/);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the drop zone opens the picker by click, Enter and Space', async () => {
  const { page } = await openPage(browser, s);
  for (const how of ['click', 'Enter', ' ']) {
    const chooser = page.waitForEvent('filechooser', { timeout: 5000 });
    if (how === 'click') await page.click('#dropTitle');
    else {
      await page.focus('#drop');
      await page.keyboard.press(how === ' ' ? 'Space' : how);
    }
    const fc = await chooser;
    assert.equal(fc.isMultiple(), true, how);
    await fc.setFiles([{ name: `${how.trim() || 'space'}.pdf`, mimeType: 'application/pdf', buffer: makePdf('x').buffer }]);
  }
  assert.deepEqual(await listed(page), ['click.pdf', 'Enter.pdf', 'space.pdf']);
  await page.close();
});

test('a failed run shows the reply verbatim, keeps the list and gives focus back', async () => {
  const { page } = await openPage(browser, s);
  await pick(page, 'merge');
  // A file the page opens and the application refuses: a PDF 2.0
  // document can't follow one of 1.4.
  const late = makePdf('broken & <1>.pdf');
  late.buffer = Buffer.from(late.buffer.toString('latin1').replace('%PDF-1.4', '%PDF-2.0'), 'latin1');
  await choose(page, [makePdf('good.pdf'), late]);
  const reply = page.waitForResponse('**/api/merge');
  await page.focus('#goTop');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#pop:not([hidden])');
  const { error } = await (await reply).json();
  assert.match(error, /^merge failed: "broken & <1>\.pdf" is a PDF 2\.0 document/);
  assert.equal(await page.textContent('#popTitle'), "That didn't work");
  assert.equal(await page.textContent('#popNote'), error);
  assert.match(await page.getAttribute('#pop .pop', 'class'), /\berr\b/);
  assert.deepEqual(await page.$$eval('#popActions button', (b) => b.map((e) => e.textContent)), ['OK']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'OK');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#pop'), false);
  assert.equal(await focused(page), 'goTop');
  assert.equal(await page.textContent('#status'), error);
  assert.equal(await page.getAttribute('#status', 'class'), 'status err');
  assert.deepEqual(await listed(page), ['good.pdf', 'broken & <1>.pdf']);
  assert.equal(await page.isVisible('#progress'), false);
  assert.equal(await page.textContent('#goTopLabel'), 'Merge PDFs');
  assert.equal(await page.isVisible('#result'), false);

  // Adding a file keeps the red message; a new run replaces it.
  await choose(page, [makePdf('more.pdf')]);
  assert.equal(await page.textContent('#status'), error);
  await page.close();
});

test('no token (a non-JSON 403) and a stopped server end the run with a message', async () => {
  const gone = await startServer();
  const cases = [
    ['no token', s, { token: false }, 'The converter stopped responding.'],
    ['server gone', gone, {}, 'Failed to fetch'],
  ];
  for (const [name, server, how, message] of cases) {
    const { page } = await openPage(browser, server, how);
    if (server === gone) await gone.stop();
    await pick(page, 'merge');
    await choose(page, [makePdf('a.pdf'), makePdf('b.pdf')]);
    const r = await runTool(page);
    assert.deepEqual([r.ok, r.title, r.note, r.status, r.statusErr, r.rows], [false, "That didn't work", message, message, true, 2], name);
    await page.close();
  }
});

test('tabs, All tools, row buttons and Clear all do nothing during a run', async () => {
  const { page } = await openPage(browser, s);
  await pick(page, 'merge');
  await choose(page, [makePdf('a.pdf'), makePdf('b.pdf')]);
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/api/merge', async (route) => {
    await held;
    await route.continue();
  });
  await page.click('#goBtn');
  // The held request has sent nothing yet; the files are checked first, so
  // the status reaches its sending state a moment after the press.
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Sending files…');
  assert.equal(await page.textContent('#goTopLabel'), 'Converting… 5%');
  assert.equal(await page.isVisible('#progress'), true);
  assert.equal(await page.getAttribute('#bar', 'style'), 'width: 5%;');
  assert.equal(await page.textContent('#goLabel'), 'Merge PDFs');
  assert.equal(await page.isDisabled('#goBtn'), true);

  await page.click('#toolnav [data-id="compress"]');
  await page.click('#moreBtn');
  await page.click('#files [data-a="rm"][data-i="0"]', { force: true });
  await page.click('#clearBtn');
  await choose(page, [makePdf('c.pdf')]);
  assert.equal(await page.textContent('#toolTitle'), 'Merge PDFs');
  assert.equal(await page.isVisible('#allTools'), false);
  assert.deepEqual(await listed(page), ['a.pdf', 'b.pdf', 'c.pdf'], 'files added during a run join the list');

  release();
  await page.waitForSelector('#pop:not([hidden])');
  assert.equal(await page.textContent('#popTitle'), 'Conversion complete');
  assert.equal(await page.textContent('#goTopLabel'), 'Merge PDFs');
  assert.equal(await page.isDisabled('#goBtn'), false);
  await page.unroute('**/api/merge');
  await page.close();
});

test('look: breakpoints, states, hidden and reduced motion', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'merge');
  await choose(page, [makePdf('a.pdf')]);
  const look = () => page.evaluate(() => {
    const css = (el, prop) => getComputedStyle(typeof el === 'string' ? document.querySelector(el) : el)[prop];
    const tabs = [...document.querySelectorAll('#toolnav .navbtn')];
    const goTop = document.getElementById('goTop').getBoundingClientRect();
    return {
      icons: tabs.map((t) => css(t.querySelector('.ic'), 'display') !== 'none'),
      names: tabs.map((t) => css(t.querySelector('.nm'), 'display') !== 'none'),
      goTop: `${goTop.width}x${goTop.height} ${css('#goTopLabel', 'display')}`,
      columns: css('.work', 'gridTemplateColumns').split(' ').length,
      overflow: document.documentElement.scrollWidth > innerWidth || document.querySelector('.main').scrollWidth > document.querySelector('.main').clientWidth,
    };
  });
  const cases = [
    [1180, [true, true, true, true], [true, true, true, true], 2],
    [1000, [false, false, false, false], [true, true, true, true], 2],
    [700, [true, true, true, true], [false, false, true, false], 1],
    [600, [true, true, true, true], [false, false, true, false], 1],
  ];
  for (const [width, icons, names, columns] of cases) {
    await page.setViewportSize({ width, height: 780 });
    const got = await look();
    assert.deepEqual(got.icons, icons, `icons at ${width}`);
    assert.deepEqual(got.names, names, `names at ${width}`);
    assert.equal(got.columns, columns, `columns at ${width}`);
    assert.equal(got.overflow, false, `overflow at ${width}`);
    if (width === 600) assert.equal(got.goTop, '56x56 none');
    else assert.notEqual(got.goTop.split(' ')[1], 'none');
  }

  await page.setViewportSize({ width: 1180, height: 780 });
  const styles = await page.evaluate(() => {
    const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      disabledPrimary: [css('#goBtn', 'backgroundColor'), css('#goBtn', 'boxShadow'), css('#goBtn', 'cursor')],
      disabledIcon: css('#files [data-a="up"]', 'opacity'),
      hidden: ['#allTools', '#pop', '#result', '#progress'].map((sel) => css(sel, 'display')),
    };
  });
  assert.deepEqual(styles, {
    disabledPrimary: ['rgb(196, 215, 211)', 'none', 'not-allowed'],
    disabledIcon: '0.3',
    hidden: ['none', 'none', 'none', 'none'],
  });
  await page.click('#clearBtn');
  assert.equal(await page.$eval('#filesBar', (e) => getComputedStyle(e).display), 'none');

  // The header's rule appears once the main area scrolls.
  await page.setViewportSize({ width: 700, height: 500 });
  await page.$eval('.main', (m) => { m.scrollTop = 200; });
  await page.waitForFunction(() => document.getElementById('top').classList.contains('stuck'));
  await page.$eval('.main', (m) => { m.scrollTop = 3; });
  await page.waitForFunction(() => !document.getElementById('top').classList.contains('stuck'));

  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.click('#moreBtn');
  assert.deepEqual(await page.evaluate(() => ['#allTools', '#allTools .dialog'].map((sel) => getComputedStyle(document.querySelector(sel)).animationName)), ['none', 'none']);
  assert.deepEqual(errors, []);
  await page.close();
});

const hintOf = (tool, mode) => TOOLS.find((t) => t.id === tool).opts.find((o) => o.key === 'mode').hints[mode];

// Picks the mode, fills the fields, runs, and gives the form sent less its files.
async function runMode(page, c) {
  await page.click(`#options .seg[data-k="mode"] [data-v="${c.mode}"]`);
  assert.deepEqual(await optionFields(page), c.shows, c.mode);
  assert.equal(await page.textContent('#options .seg[data-k="mode"] + .hint'), hintOf(c.tool, c.mode), c.mode);
  if (c.ph) assert.equal(await page.getAttribute('#options input.input', 'placeholder'), c.ph, c.mode);
  for (const [label, value] of c.fill ?? []) await page.getByLabel(label, { exact: true }).fill(value);
  for (const label of c.tick ?? []) await page.getByLabel(label, { exact: true }).click();
  const pop = await runTool(page);
  assert.equal(pop.ok ? 'saved' : pop.note, c.refused ?? 'saved', c.mode);
  await page.keyboard.press('Escape');
  return page.evaluate(() => window.sentForms.at(-1).filter(([k]) => k !== 'files'));
}

test('Split: each mode shows its fields and sends them', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'split');
  await choose(page, [makePdf('a.pdf', 4)]);
  const cases = [
    { mode: 'ranges', shows: ['Mode', 'Page groups'], ph: 'e.g. 1-3; 5; 7-l', fill: [['Page groups', '1-2;4']],
      sent: { mode: 'ranges', pages: '1-2;4' } },
    { mode: 'range', shows: ['Mode', 'Pages to keep'], ph: 'e.g. 1-3, 5 · odd · 10-l', fill: [['Pages to keep', '2']],
      sent: { mode: 'range', pages: '2' } },
    { mode: 'bookmarks', shows: ['Mode', 'Bookmark level', '1 splits at the top bookmarks (chapters); 2 at the ones under them (sections).'],
      fill: [['Bookmark level', '2']], sent: { mode: 'bookmarks', level: '2' },
      refused: '"a.pdf" has no bookmarks at level 2 to split at' },
    { mode: 'size', shows: ['Mode', 'Largest file (MB)', 'A page larger than this on its own becomes a file of its own.'],
      fill: [['Largest file (MB)', '2.5']], sent: { mode: 'size', maxSize: '2.5' } },
    { mode: 'every', shows: ['Mode', 'Pages per file'], fill: [['Pages per file', '3']], sent: { mode: 'every', span: '3' } },
  ];
  for (const c of cases) {
    const sent = Object.fromEntries(await runMode(page, { tool: 'split', ...c }));
    assert.deepEqual(Object.keys(sent), ['mode', 'span', 'pages', 'level', 'maxSize'], c.mode);
    for (const [k, v] of Object.entries(c.sent)) assert.equal(sent[k], v, `${c.mode}: ${k}`);
  }
  // The refused run's reply, and nothing else.
  assert.deepEqual(errors, ['Failed to load resource: the server responded with a status of 400 (Bad Request)']);
  await page.close();
});

test('Merge: the modes and bookmark choices show their fields and send them', async () => {
  const { page, errors } = await openPage(browser, s);
  await pick(page, 'merge');
  await choose(page, [makePdf('a.pdf', 3), makePdf('b.pdf', 3)]);
  const cases = [
    { mode: 'alternate', shows: ['Mode', 'Bookmarks', 'Reverse the second file',
      'A feeder scans the back sides last page first; untick it if yours are in order.'],
    tick: ['Reverse the second file'], sent: [['mode', 'alternate'], ['bookmarks', 'files'], ['blankAfterOdd', 'false'], ['reverseSecond', 'false']] },
    { mode: 'join', shows: ['Mode', 'Bookmarks', 'Blank page after odd-length files',
      'For double-sided printing: every file then starts on the front of a sheet.'],
    tick: ['Blank page after odd-length files'], marks: 'none',
    sent: [['mode', 'join'], ['bookmarks', 'none'], ['blankAfterOdd', 'true'], ['reverseSecond', 'false']] },
  ];
  for (const c of cases) {
    if (c.marks) {
      await page.click(`#options .seg[data-k="bookmarks"] [data-v="${c.marks}"]`);
      const hint = TOOLS.find((t) => t.id === 'merge').opts.find((o) => o.key === 'bookmarks').hints[c.marks];
      assert.equal(await page.textContent('#options .seg[data-k="bookmarks"] + .hint'), hint);
    }
    assert.deepEqual(await runMode(page, { tool: 'merge', ...c }), c.sent, c.mode);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
