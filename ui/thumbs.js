// Small pictures of pages and images, drawn in the page: a few at a time,
// so that a long list or a large document never holds the page up.

import { passwordOf } from './passwords.js';
import { pdfLib, pdfWorker } from './pdfjs.js';

const AT_ONCE = 3;
const waiting = [];
let running = 0;

// Runs job once one of the few drawing places is free; gives its result.
export function inTurn(job) {
  return new Promise((resolve, reject) => {
    waiting.push({ job, resolve, reject });
    pump();
  });
}

function pump() {
  while (running < AT_ONCE && waiting.length) {
    const { job, resolve, reject } = waiting.shift();
    running++;
    Promise.resolve().then(job).then(resolve, reject).finally(() => {
      running--;
      pump();
    });
  }
}

// The shared pdf.js worker is started as soon as pdf.js is here, so that
// the first picture doesn't wait for it.
const worker = pdfWorker();

async function loadPdf(file) {
  const lib = await pdfLib;
  const data = new Uint8Array(await file.arrayBuffer());
  return lib.getDocument({ data, password: passwordOf(file), worker: await worker });
}

// Documents kept open while a view needs their pages, one per file.
const kept = new Map();

export function keptDoc(file) {
  if (!kept.has(file)) kept.set(file, loadPdf(file));
  return kept.get(file).then((task) => task.promise);
}

export function letGo(file) {
  const task = kept.get(file);
  if (!task) return;
  kept.delete(file);
  task.then((t) => t.destroy()).catch(() => {});
}

// Page n of doc drawn to fit a square of side CSS pixels, sharp on dense screens.
export async function drawPage(doc, n, side) {
  const page = await doc.getPage(n);
  try {
    const base = page.getViewport({ scale: 1 });
    const scale = (side * (window.devicePixelRatio || 1)) / Math.max(base.width, base.height);
    const viewport = page.getViewport({ scale });
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvasContext: ctx, viewport }).promise;
    return canvas;
  } finally {
    page.cleanup();
  }
}

// The first page of a PDF and its page count, from its kept document when
// there is one; otherwise the document is let go at once.
export function pdfPicture(file, side) {
  const picture = async (doc) => ({ canvas: await drawPage(doc, 1, side), pages: doc.numPages });
  return inTurn(async () => {
    if (kept.has(file)) {
      try {
        return await picture(await keptDoc(file));
      } catch {
        // Let go meanwhile: read on its own below.
      }
    }
    const task = await loadPdf(file);
    try {
      return await picture(await task.promise);
    } finally {
      task.destroy().catch(() => {});
    }
  });
}

// An image scaled down to fit side; the page's policy allows no object
// addresses, so it is drawn rather than linked.
export function imagePicture(file, side) {
  return inTurn(async () => {
    const bitmap = await createImageBitmap(file);
    const scale = (side * (window.devicePixelRatio || 1)) / Math.max(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(bitmap.width * Math.min(1, scale)));
    canvas.height = Math.max(1, Math.round(bitmap.height * Math.min(1, scale)));
    canvas.getContext('2d').drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    bitmap.close();
    return { canvas };
  });
}

// A copy of a drawn picture, for a second place on the page.
export function copyCanvas(from) {
  const c = document.createElement('canvas');
  c.width = from.width;
  c.height = from.height;
  c.getContext('2d').drawImage(from, 0, 0);
  return c;
}
