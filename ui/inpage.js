// The converters that run in the page: PDF to Images and PDF to Text.
// pdf.js opens each PDF from memory; every produced file goes to an output
// job at once, so nothing piles up in the page and nothing is saved until
// the job's finish.

import { Cancelled, inJob } from './api.js';
import { ENCODERS, jpegWithDpi, pngInWorker } from './imagefile.js';
import { choosePages, pageTokens, pastEndNote } from './pagelist.js';
import { lockOf, passwordOf } from './passwords.js';
import { pdfLib, pdfWorker } from './pdfjs.js';
import { state } from './state.js';
import { setProgress, setStatus } from './status.js';

// Canvas limits: larger canvases fail to allocate in browsers.
const MAX_SIDE = 14000;
const MAX_PIXELS = 100000000;

// PDF to Images' page list, in the syntax every tool shares. Checked as a
// whole before any PDF is opened, so that a list that can't be read stops
// the run before anything is rendered or sent.
export function readPages(text) {
  const tokens = pageTokens(text);
  if (!tokens || !choosePages(tokens, 0)) {
    throw new Error(`Couldn't read the page list "${String(text ?? '')}". Try something like 1-3, 5`);
  }
  return tokens;
}

// The pages of a document of count pages to render, ascending and distinct
// (all of them for a blank list), and the runs of the list past its end.
export function parsePages(text, count) {
  const tokens = readPages(text);
  if (!tokens.length) return { pages: Array.from({ length: count }, (_, i) => i + 1), pastEnd: [] };
  const { pages, pastEnd } = choosePages(tokens, count);
  const real = pages.filter((p) => p > 0);
  if (!real.length) throw new Error('None of those pages exist in this PDF.');
  return { pages: real, pastEnd };
}

export function stem(name) {
  return name.replace(/\.[^.]+$/, '');
}

async function openPdf(file) {
  let task = null;
  try {
    const pdfjs = await pdfLib;
    task = pdfjs.getDocument({
      data: new Uint8Array(await file.arrayBuffer()), password: passwordOf(file), worker: await pdfWorker(),
    });
    return await task.promise;
  } catch (e) {
    // A failed loading task keeps its worker until destroyed.
    if (task) task.destroy().catch(() => {});
    const lock = lockOf(e);
    if (lock === 'wrong') throw new Error(`wrong password for "${file.name}"`);
    if (lock) throw new Error(`"${file.name}" is password-protected. Type its password in its row`);
    throw new Error(`"${file.name}" doesn't look like a valid PDF.`);
  }
}

// Renders page n at the wanted scale, capped so that its canvas can be
// allocated; `reduced` tells whether the cap lowered the scale. The page
// is opaque paper, so the image carries no alpha channel. The image file
// (`encoded`, null when the browser makes none) is made from a copy of
// the canvas while later pages render; the copy waits for roomFor(its
// pixel count).
async function renderPage(doc, n, want, type, roomFor) {
  const page = await doc.getPage(n);
  const canvas = document.createElement('canvas');
  try {
    const { width: w, height: h } = page.getViewport({ scale: 1 });
    const scale = Math.min(want, MAX_SIDE / w, MAX_SIDE / h, Math.sqrt(MAX_PIXELS / (w * h)));
    const viewport = page.getViewport({ scale });
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    const ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) throw new Error(`Page ${n} is too large to render.`);
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvasContext: ctx, viewport }).promise;
    await roomFor(canvas.width * canvas.height);
    const dpi = scale * 72;
    let encoded;
    if (type === 'image/png') encoded = pngInWorker(await createImageBitmap(canvas), dpi);
    else {
      // toBlob encodes what the canvas holds when it is called.
      const jpeg = new Promise((done) => canvas.toBlob(done, type, 0.92));
      encoded = jpeg.then((blob) => (blob && blob.size ? jpegWithDpi(blob, dpi) : null));
    }
    return { encoded, pixels: canvas.width * canvas.height, reduced: want - scale > 0.000001 };
  } finally {
    canvas.width = 0;
    canvas.height = 0;
    page.cleanup();
  }
}

async function withPdf(file, use) {
  const doc = await openPdf(file);
  try {
    return await use(doc);
  } finally {
    await doc.destroy();
  }
}

// Progress counts pages, not files, so that a short PDF before a long one
// doesn't jump half-way and then crawl. Each PDF's pages (weigh(doc)) are
// counted before the run; one that won't open counts as one page and fails
// when its turn comes, as do files added during the run.
async function pageProgress(weigh) {
  const weights = new Map();
  for (const f of state.files) weights.set(f, await withPdf(f, weigh).catch(() => 1));
  const weight = (f) => weights.get(f) ?? 1;
  let done = 0;
  let shown = 0;
  return {
    // part pages of file f are done.
    at(f, part) {
      const total = state.files.reduce((n, g) => n + weight(g), 0);
      shown = Math.max(shown, (done + part) / total);
      setProgress(0.05 + 0.95 * shown);
    },
    finished(f) { done += weight(f); },
  };
}

// Runs convert on each listed PDF in turn (the list is read afresh, so
// files added meanwhile join in), one job each, and collects what the jobs
// saved. Cancel takes effect between pages: convert checks stop(), which
// throws, so the job under way is aborted. A failure or a Cancel carries
// what earlier jobs saved (e.saved).
async function eachPdf(signal, weigh, convert) {
  const progress = await pageProgress(weigh);
  const stop = () => { if (signal.aborted) throw new Cancelled(); };
  const saved = { files: [], dirs: [] };
  try {
    for (let fi = 0; fi < state.files.length; fi++) {
      stop();
      const file = state.files[fi];
      const r = await withPdf(file, (doc) => convert(file, doc, (part) => progress.at(file, part), stop));
      progress.finished(file);
      saved.files.push(...r.files);
      saved.dirs.push(r.dir);
    }
  } catch (e) {
    throw Object.assign(e, { saved });
  }
  return saved;
}

export async function runPdfToImages(signal) {
  const jpeg = state.opts.format === 'jpeg';
  const type = jpeg ? 'image/jpeg' : 'image/png';
  const ext = jpeg ? 'jpg' : 'png';
  const dpi = parseFloat(state.opts.dpi);
  const want = (Number.isFinite(dpi) && dpi > 0 ? dpi : 150) / 72;
  readPages(state.opts.pages);
  const selected = (doc) => parsePages(state.opts.pages, doc.numPages);
  let total = 0;
  let reduced = 0;
  const past = [];
  const saved = await eachPdf(signal, (doc) => selected(doc).pages.length, (file, doc, progress, stop) => {
    const { name } = file;
    const { pages, pastEnd } = selected(doc);
    const digits = String(doc.numPages).length;
    return inJob(`${stem(name)} - images`, state.opts.zip, async (send) => {
      // Pages are encoded and sent while later ones render, as many at a
      // time as there are encoders, fewer when their pixels together would
      // pass the canvas cap. The files go in page order, and a failure of
      // one stops the run at the next page.
      let sent = Promise.resolve();
      const held = [];
      const roomFor = async (pixels) => {
        const busy = () => held.reduce((sum, h) => sum + h.pixels, pixels) > MAX_PIXELS;
        while (held.length >= ENCODERS || (held.length && busy())) await held.shift().sent;
      };
      for (let k = 0; k < pages.length; k++) {
        stop();
        setStatus(`${name}: page ${pages[k]} of ${doc.numPages}…`);
        progress(k);
        const image = await renderPage(doc, pages[k], want, type, roomFor);
        if (image.reduced) reduced++;
        sent = Promise.all([image.encoded, sent]).then(([blob]) => {
          if (!blob) throw new Error(`Couldn't create an image for page ${pages[k]}.`);
          stop();
          return send(`${stem(name)} - page ${String(pages[k]).padStart(digits, '0')}.${ext}`, blob);
        });
        // Awaited for room or at the end, or dropped with the job.
        sent.catch(() => {});
        held.push({ pixels: image.pixels, sent });
      }
      await sent;
      stop();
      progress(pages.length);
      total += pages.length;
      if (pastEnd.length) past.push(pastEndNote(pastEnd, name, doc.numPages));
      setStatus(`${name}: saving…`);
    });
  });
  const told = [...past];
  if (reduced) told.push(`${reduced} very large page(s) were rendered at a lower resolution`);
  const note = `${total} image(s) created${told.length ? ` · ${told.join('; ')}` : ''}`;
  return { ...saved, dir: saved.dirs.at(-1), note };
}

// One page's text: items join into lines, a new line starting where the
// baseline moves by more than 2 units or pdf.js marks an end of line.
// pdf.js hands a line's items over in drawing order, which for right-to-left
// script is the visual order, while each item's own text is already in
// reading order. Put the items back into reading order: in a right-to-left
// line the whole line turns round and left-to-right runs inside it keep
// their order; in a left-to-right line only right-to-left runs turn round.
// The drawing alone can't tell a line's direction, so the script with more
// letters on the line decides. Items without letters (blanks, digits,
// punctuation) go with their neighbours when both agree, else with the line.
function readingOrder(line) {
  const kind = line.map((it) => (it.dir === 'rtl' ? 'R' : /\p{L}/u.test(it.str) ? 'L' : ''));
  if (!kind.includes('R')) return line;
  const letters = (k) => line.reduce((n, it, i) => n + (kind[i] === k ? it.str.match(/\p{L}/gu)?.length ?? 0 : 0), 0);
  const base = letters('R') >= letters('L') ? 'R' : 'L';
  for (let i = 0; i < kind.length; i++) {
    if (kind[i]) continue;
    let j = i;
    while (j < kind.length && !kind[j]) j++;
    const before = kind[i - 1] || base;
    const after = kind[j] || base;
    kind.fill(before === after ? before : base, i, j);
    i = j - 1;
  }
  const turn = base === 'R' ? 'L' : 'R';
  const order = line.map((it, i) => i);
  if (base === 'R') order.reverse();
  const out = [];
  for (let i = 0; i < order.length; ) {
    let j = i;
    while (j < order.length && kind[order[j]] === turn) j++;
    if (j > i) {
      out.push(...order.slice(i, j).reverse());
      i = j;
    } else out.push(order[i++]);
  }
  return out.map((i) => line[i]);
}

export function pageText(items) {
  const lines = [];
  let line = [];
  let lastY = null;
  const text = () => readingOrder(line).map((it) => it.str).join('');
  const close = () => {
    lines.push(text());
    line = [];
  };
  for (const item of items) {
    if (typeof item.str !== 'string') continue;
    const y = item.transform ? Math.round(item.transform[5]) : null;
    if (y !== null && lastY !== null && Math.abs(y - lastY) > 2 && text() !== '') close();
    line.push(item);
    if (item.hasEOL) close();
    lastY = y;
  }
  if (text() !== '') close();
  return lines.map((l) => l.trimEnd()).join('\r\n').replace(/(?:\r\n){3,}/g, '\r\n\r\n');
}

export async function runPdfToText(signal) {
  const breaks = !!state.opts.breaks;
  let empty = 0;
  const saved = await eachPdf(signal, (doc) => doc.numPages, async (file, doc, progress, stop) => {
    const chunks = [];
    let chars = 0;
    for (let p = 1; p <= doc.numPages; p++) {
      stop();
      setStatus(`${file.name}: reading page ${p} of ${doc.numPages}…`);
      progress(p - 1);
      const page = await doc.getPage(p);
      let text;
      try {
        text = pageText((await page.getTextContent()).items);
      } finally {
        page.cleanup();
      }
      chars += text.trim().length;
      chunks.push(breaks ? `----- Page ${p} -----\r\n${text}` : text);
    }
    stop();
    progress(doc.numPages);
    if (!chars) empty++;
    const blob = new Blob([`\ufeff${chunks.join('\r\n\r\n')}`], { type: 'text/plain' });
    return inJob('', false, (send) => send(`${stem(file.name)}.txt`, blob));
  });
  const note = empty
    ? `${empty} file(s) had no text layer — they may be scanned images`
    : `${state.files.length} text file(s) created`;
  return { ...saved, dir: saved.dirs.at(-1), note };
}
