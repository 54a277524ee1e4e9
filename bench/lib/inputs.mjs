// Generated inputs that look like what people convert: reports with text, a
// chart and a picture on every page; scanned pages; photos. Deterministic, so
// that two runs of a bench time the same bytes.
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { stream, writePDF } from '../../tests/api/pdf.mjs';

const sans = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
export const words = ('revenue margin quarter forecast region growth outlook budget review summary the of and to ' +
  'customers supply costs north south plan results target sales market share staff').split(' ');

export function lcg(seed) {
  let x = Math.imul(seed, 2654435761) + 1;
  return () => {
    x = (Math.imul(x, 1103515245) + 12345) | 0;
    return x >>> 16;
  };
}

// A small picture (gradient with a little grain), as a producer stores one.
function picture(w, h, seed) {
  const px = Buffer.alloc(w * h * 3);
  for (let y = 0, i = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const g = Math.imul(x ^ y, seed + 7) >>> 13 & 7;
      px[i++] = x * 2 + seed * 37 + g;
      px[i++] = y * 3 + g;
      px[i++] = 128 + seed * 11 + g;
    }
  return px;
}

function pageText(n, rnd) {
  const line = () => Array.from({ length: 13 }, () => words[rnd() % words.length]).join(' ');
  let s = `BT /F1 18 Tf 56 790 Td (Section ${n + 1}: quarterly review) Tj ET\nBT /F1 10 Tf 56 560 Td 13 TL\n`;
  for (let i = 0; i < 38; i++) s += `(${line()}) '\n`;
  s += 'ET\n';
  // A bar chart, drawn with vectors.
  for (let i = 0; i < 10; i++) {
    const h = 20 + (rnd() % 120);
    s += `${(i * 37) % 255 / 255} 0.4 0.6 rg ${300 + i * 24} 600 18 ${h} re f\n`;
  }
  return s + '0 g\n';
}

// A report of the given pages: text in an embedded font, a chart and a
// picture on each page. shared: one resource dictionary lists every page's
// picture (as some producers write it); otherwise each page has its own.
// plain: no stream compressed at all (as some scanners and old producers
// write them).
export function reportPDF(pages, { shared = false, plain = false, seed = 1 } = {}) {
  const objs = [];
  const add = (o) => { objs.push(o); return objs.length; };
  const put = (dict, data) => (plain ? stream(dict, data) : stream(`${dict} /Filter /FlateDecode`, deflateSync(data)));
  const catalog = add(null), tree = add(null);
  const ttf = readFileSync(sans);
  const file = add(put(`<< /Length1 ${ttf.length}`, ttf));
  const desc = add(`<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] ` +
    `/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 ${file} 0 R >>`);
  const font = add(`<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 ` +
    `/Widths [${Array(95).fill(560).join(' ')}] /Encoding /WinAnsiEncoding /FontDescriptor ${desc} 0 R >>`);
  const rnd = lcg(seed);
  const images = Array.from({ length: pages }, (_, i) => add(put(
    '<< /Type /XObject /Subtype /Image /Width 120 /Height 80 /ColorSpace /DeviceRGB /BitsPerComponent 8',
    picture(120, 80, seed * 1000 + i))));
  const common = shared &&
    add(`<< /Font << /F1 ${font} 0 R >> /XObject << ${images.map((id, i) => `/Im${i} ${id} 0 R`).join(' ')} >> >>`);
  const kids = [];
  for (let i = 0; i < pages; i++) {
    const content = add(put('<<', `${pageText(i, rnd)}q 200 0 0 120 56 600 cm /Im${i} Do Q\n`));
    const res = common ? `${common} 0 R` : `<< /Font << /F1 ${font} 0 R >> /XObject << /Im${i} ${images[i]} 0 R >> >>`;
    kids.push(add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 595 842] /Contents ${content} 0 R /Resources ${res} >>`));
  }
  objs[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${pages} >>`;
  objs[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  return writePDF(objs, catalog, { version: '1.7' });
}

// A PDF of one image per page, each drawn over width × height points.
// images: [{ data, w, h, gray, jpeg }]; JPEG data is embedded as it is,
// other data Flate-compressed.
export function imagePagesPDF(images, width, height) {
  const objs = [];
  const add = (o) => { objs.push(o); return objs.length; };
  const catalog = add(null), tree = add(null);
  const kids = images.map((im) => {
    const head = `<< /Type /XObject /Subtype /Image /Width ${im.w} /Height ${im.h} ` +
      `/ColorSpace /${im.gray ? 'DeviceGray' : 'DeviceRGB'} /BitsPerComponent 8`;
    const image = add(im.jpeg ? stream(`${head} /Filter /DCTDecode`, im.data)
      : stream(`${head} /Filter /FlateDecode`, deflateSync(im.data)));
    const content = add(stream('<<', `q ${width} 0 0 ${height} 0 0 cm /Im Do Q`));
    return add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${width} ${height}] /Contents ${content} 0 R ` +
      `/Resources << /XObject << /Im ${image} 0 R >> >> >>`);
  });
  objs[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  objs[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  return writePDF(objs, catalog, { version: '1.7' });
}

// A scanned text page: off-white paper with grain and lines of dark words.
export function scanPixels(w, h, seed) {
  const rnd = lcg(seed);
  const px = Buffer.alloc(w * h);
  for (let i = 0; i < px.length; i++) px[i] = 228 + (rnd() & 15);
  const lineH = Math.round(h / 80);
  for (let top = Math.round(h * 0.08); top < h * 0.9; top += Math.round(lineH * 1.8)) {
    let x = Math.round(w * 0.1);
    while (x < w * 0.88) {
      const len = Math.round(lineH * (1 + (rnd() % 6)));
      for (let y = top; y < top + lineH; y++)
        for (let i = x; i < Math.min(x + len, w); i++) if ((rnd() & 3) !== 0) px[y * w + i] = 30 + (rnd() & 31);
      x += len + lineH;
    }
  }
  return px;
}

// A photo: smooth colour fields, a few shapes and sensor grain. alpha: a
// fourth channel with a soft vignette, as a cut-out picture has.
export function photoPixels(w, h, seed, alpha = false) {
  const rnd = lcg(seed);
  const ch = alpha ? 4 : 3;
  const px = Buffer.alloc(w * h * ch);
  const col = Array.from({ length: w }, (_, x) => 80 * Math.sin((x / w) * (3 + seed % 5)));
  const row = Array.from({ length: h }, (_, y) => 70 * Math.cos((y / h) * (2 + seed % 3)));
  const cx = (seed * 997) % w, cy = (seed * 613) % h, r2 = (Math.min(w, h) / 4) ** 2;
  for (let y = 0, i = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const g = (rnd() & 7) - 4;
      const inside = (x - cx) ** 2 + (y - cy) ** 2 < r2 ? 60 : 0;
      px[i++] = 120 + col[x] + inside + g;
      px[i++] = 110 + row[y] + g;
      px[i++] = 100 + (col[x] + row[y]) / 2 - inside + g;
      if (alpha) px[i++] = Math.max(0, 255 - (Math.abs(x - w / 2) / w + Math.abs(y - h / 2) / h) * 300);
    }
  return px;
}

// Runs ImageMagick's convert with args, feeding it input on stdin.
export function magick(args, input = Buffer.alloc(0)) {
  return new Promise((resolve, reject) => {
    const p = spawn('/usr/bin/convert', args, { stdio: ['pipe', 'ignore', 'pipe'] });
    let err = '';
    p.stderr.on('data', (d) => { err += d; });
    p.on('error', reject);
    p.on('close', (code) => (code === 0 ? resolve(args.at(-1)) : reject(new Error(`convert ${args.at(-1)}: ${err}`))));
    p.stdin.end(input);
  });
}

// Encodes raw pixels: format 'gray', 'rgb' or 'rgba'; out's extension and
// options say what is written.
export const encode = (px, w, h, format, out, options = []) =>
  magick(['-size', `${w}x${h}`, '-depth', '8', `${format}:-`, ...options, out], px);

// Runs tasks (functions giving promises) two at a time: the machine's cores.
export async function inPairs(tasks) {
  const results = [];
  for (let i = 0; i < tasks.length; i += 2) results.push(...await Promise.all(tasks.slice(i, i + 2).map((t) => t())));
  return results;
}

export function save(path, bytes) {
  writeFileSync(path, bytes);
  return path;
}
