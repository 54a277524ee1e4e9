// Generated inputs that look like what people convert: reports with text, a
// chart and a picture on every page; scanned pages; photos. Deterministic, so
// that two runs of a bench time the same bytes.
import { spawn } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { stream, writePDF } from '../../tests/api/pdf.mjs';

const sans = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const serif = '/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf';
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
// write them). chapters: that many top-level bookmarks at even steps, each
// with a second-level bookmark on its chapter's second page.
export function reportPDF(pages, { shared = false, plain = false, seed = 1, chapters = 0 } = {}) {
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
  objs[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R${chapters ? ` /Outlines ${outline(add, objs, kids, chapters)} 0 R` : ''} >>`;
  return writePDF(objs, catalog, { version: '1.7' });
}

// The outline of reportPDF's chapters over the pages kids; gives its root.
function outline(add, objs, kids, chapters) {
  const root = add(null);
  const step = Math.floor(kids.length / chapters);
  const items = Array.from({ length: chapters }, () => add(null));
  items.forEach((id, c) => {
    const section = add(`<< /Title (Section ${c + 1}.1) /Parent ${id} 0 R /Dest [${kids[c * step + 1]} 0 R /Fit] >>`);
    const links = (c > 0 ? ` /Prev ${items[c - 1]} 0 R` : '') + (c + 1 < chapters ? ` /Next ${items[c + 1]} 0 R` : '');
    objs[id - 1] = `<< /Title (Chapter ${c + 1}) /Parent ${root} 0 R /Dest [${kids[c * step]} 0 R /Fit]${links} ` +
      `/First ${section} 0 R /Last ${section} 0 R /Count -1 >>`;
  });
  objs[root - 1] = `<< /Type /Outlines /First ${items[0]} 0 R /Last ${items.at(-1)} 0 R /Count ${chapters} >>`;
  return root;
}

// A PDF of pages of placed images: pages holds, per page, its images
// [{ data, w, h, gray, jpeg, at: [x, y, width, height] }] in points; JPEG
// data is embedded as it is, other data Flate-compressed. Every page is
// width × height points.
export function placedPagesPDF(pages, width, height) {
  const objs = [];
  const add = (o) => { objs.push(o); return objs.length; };
  const catalog = add(null), tree = add(null);
  const kids = pages.map((images) => {
    const ids = images.map((im) => {
      const head = `<< /Type /XObject /Subtype /Image /Width ${im.w} /Height ${im.h} ` +
        `/ColorSpace /${im.gray ? 'DeviceGray' : 'DeviceRGB'} /BitsPerComponent 8`;
      return add(im.jpeg ? stream(`${head} /Filter /DCTDecode`, im.data)
        : stream(`${head} /Filter /FlateDecode`, deflateSync(im.data)));
    });
    const draw = images.map((im, i) => `q ${im.at[2]} 0 0 ${im.at[3]} ${im.at[0]} ${im.at[1]} cm /Im${i} Do Q`);
    const content = add(stream('<<', draw.join('\n')));
    return add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${width} ${height}] /Contents ${content} 0 R ` +
      `/Resources << /XObject << ${ids.map((id, i) => `/Im${i} ${id} 0 R`).join(' ')} >> >> >>`);
  });
  objs[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  objs[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  return writePDF(objs, catalog, { version: '1.7' });
}

// A PDF of one image per page, each drawn over the whole width × height
// points.
export const imagePagesPDF = (images, width, height) =>
  placedPagesPDF(images.map((im) => [{ ...im, at: [0, 0, width, height] }]), width, height);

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

// Lines of words as a letter or a book page holds them, for ImageMagick to
// draw: -annotate arguments for a page of w × h pixels at 300 dpi.
function textLines(w, h, seed, { top = 0.1, size = 42 } = {}) {
  const rnd = lcg(seed);
  const args = [];
  const step = Math.round(size * 1.5);
  for (let y = Math.round(h * top); y < h * 0.92; y += step) {
    const n = 9 + (rnd() % 4);
    args.push('-annotate', `+${Math.round(w * 0.1)}+${y}`, Array.from({ length: n }, () => words[rnd() % words.length]).join(' '));
  }
  return args;
}

// Samples of w × h pixels of comps channels softened by a [1 4 6 4 1] / 16
// filter across and down, as a scanner's or a camera's optics do, and
// given sensor noise of about ±noise: 8-bit samples again.
function optics(px, w, h, comps, seed, noise) {
  // The five taps around i of n, edges repeated, as indices times step.
  const taps = (i, n, step) => [-2, -1, 0, 1, 2].map((d) => Math.min(Math.max(i + d, 0), n - 1) * step);
  const blur = (src, dst, t, base) => {
    for (let c = 0; c < comps; c++) {
      const i = base + c;
      dst[i + t[2]] = (src[i + t[0]] + 4 * src[i + t[1]] + 6 * src[i + t[2]] + 4 * src[i + t[3]] + src[i + t[4]]) / 16;
    }
  };
  const tmp = new Float32Array(px.length), out = new Uint8ClampedArray(px.length);
  const row = w * comps;
  const across = Array.from({ length: w }, (_, x) => taps(x, w, comps));
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) blur(px, tmp, across[x], y * row);
  const soft = new Float32Array(px.length);
  for (let y = 0; y < h; y++) {
    const t = taps(y, h, row);
    for (let x = 0; x < w; x++) blur(tmp, soft, t, x * comps);
  }
  const rnd = lcg(seed);
  for (let i = 0; i < out.length; i++) out[i] = soft[i] + ((rnd() & 255) + (rnd() & 255) - 255) * noise / 255;
  return Buffer.from(out.buffer);
}

// Text drawn by ImageMagick on paper of the given colour, as raw samples
// (format 'gray' or 'rgb'); extra: more drawing before the text.
async function drawnText(w, h, seed, format, paper, raw, extra = [], size = 42) {
  await magick(['-size', `${w}x${h}`, `xc:${paper}`, ...extra, '-font', serif, '-pointsize', String(size),
    '-fill', '#1e1e1e', ...textLines(w, h, seed, { top: extra.length ? 0.14 : 0.1, size }), '-depth', '8', `${format}:${raw}`]);
  const px = readFileSync(raw);
  rmSync(raw);
  return px;
}

// A page of text scanned in grey at 300 dpi: printed words on off-white
// paper, softened by the scanner's optics and with its sensor noise.
export async function textScanPixels(w, h, seed, raw) {
  return optics(await drawnText(w, h, seed, 'gray', '#ecebe6', raw), w, h, 1, seed, 6);
}

// A letter scanned in colour at 300 dpi: a blue letterhead over lines of
// text on slightly warm paper.
export async function letterScanPixels(w, h, seed, raw) {
  const head = ['-fill', '#2a4d8f', '-draw',
    `rectangle ${Math.round(w * 0.1)},${Math.round(h * 0.05)} ${Math.round(w * 0.9)},${Math.round(h * 0.08)}`];
  return optics(await drawnText(w, h, seed, 'rgb', '#f4f1ea', raw, head, 40), w, h, 3, seed, 5);
}

// A photograph: brightness with detail at every scale, as a landscape has
// (fractal noise: each finer octave a little weaker), colour that changes
// slowly across it, a sharp-edged sun and horizon, the lens's softness and
// sensor noise.
export function fractalPhotoPixels(w, h, seed) {
  const rnd = lcg(seed);
  const random = () => rnd() / 65535 - 0.5;
  // Three planes (brightness, two colour differences) of gw × gh, each
  // step doubled in size by bilinear steps and given new detail, until
  // they cover the image after 9 steps.
  let gw = Math.ceil((w - 1) / 512) + 1, gh = Math.ceil((h - 1) / 512) + 1;
  let planes = [0, 1, 2].map(() => Float32Array.from({ length: gw * gh }, random));
  const amp = [160, 60, 60];
  while (gw < w || gh < h) {
    const nw = 2 * gw - 1, nh = 2 * gh - 1;
    planes = planes.map((p, c) => {
      const q = new Float32Array(nw * nh);
      for (let y = 0; y < nh; y++) {
        const y0 = y >> 1, y1 = (y + 1) >> 1;
        for (let x = 0; x < nw; x++) {
          const x0 = x >> 1, x1 = (x + 1) >> 1;
          q[y * nw + x] = (p[y0 * gw + x0] + p[y0 * gw + x1] + p[y1 * gw + x0] + p[y1 * gw + x1]) / 4 + amp[c] * random();
        }
      }
      return q;
    });
    amp[0] /= 1.5;
    amp[1] /= 2.5;
    amp[2] /= 2.5;
    gw = nw;
    gh = nh;
  }
  const px = new Float32Array(w * h * 3);
  const sx = (seed * 997) % w, sy = (seed * 313) % (h / 2), r2 = (Math.min(w, h) / 10) ** 2;
  for (let y = 0, i = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const g = y * gw + x;
      const sun = (x - sx) ** 2 + (y - sy) ** 2 < r2 ? 70 : 0, ground = y > h * 0.6 ? -40 : 0;
      const l = 120 + planes[0][g] + sun + ground, cb = planes[1][g] - sun / 2, cr = planes[2][g] + sun / 3 + ground / 2;
      px[i++] = l + 1.4 * cr;
      px[i++] = l - 0.34 * cb - 0.71 * cr;
      px[i++] = l + 1.77 * cb;
    }
  return optics(px, w, h, 3, seed, 4);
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
