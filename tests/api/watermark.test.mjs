import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { startServer } from './server.mjs';
import { uploadRaw } from './form.mjs';
import { makePDF, pageTexts, pdfinfo, qpdfCheck, run } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });
afterEach(() => assert.deepEqual(s.leftovers(), []));

// A picture of one colour, w × h pixels, in format (png, jpg).
const picture = (color, w, h, format = 'png') =>
  execFileSync('convert', ['-size', `${w}x${h}`, `xc:${color}`, '-type', 'TrueColor', `${format}:-`]);
const BLACK_JPEG = picture('black', 8, 8, 'jpg');

async function mark(input, fields, stamp) {
  const parts = [{ name: 'files', filename: 'doc.pdf', data: input }, { name: 'outDir', data: s.outDir }];
  if (stamp) parts.push({ name: 'stamp', filename: 'mark.png', data: stamp });
  for (const [name, data] of Object.entries(fields)) parts.push({ name, data });
  return uploadRaw(s, '/api/watermark', parts);
}

async function marked(input, fields, stamp) {
  const { status, body } = await mark(input, fields, stamp);
  assert.equal(status, 200, JSON.stringify(body));
  assert.equal(body.files.length, 1);
  assert.match(body.files[0], /\/doc - watermarked( \(\d+\))?\.pdf$/);
  qpdfCheck(body.files[0]);
  pdfinfo(body.files[0]);
  return body.files[0];
}

// Page page (from 1) as shown, at 72 dpi: one pixel a point.
function render(path, page) {
  const ppm = execFileSync('pdftoppm', ['-cropbox', '-r', '72', '-f', String(page), '-l', String(page), path]);
  const [, w, h] = ppm.toString('latin1', 0, 20).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  const start = ppm.length - w * h * 3;
  return {
    width: Number(w), height: Number(h),
    at: (x, y) => [...ppm.subarray(start + (y * w + x) * 3, start + (y * w + x) * 3 + 3)],
    // The box around the pixels that are red, as shown: [left, top, right, bottom].
    red() {
      let box = null;
      for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
        const [r, g, b] = this.at(x, y);
        if (r > 200 && g < 60 && b < 60) box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)] : [x, y, x, y];
      }
      return box;
    },
  };
}

const near = (got, want, why, by = 10) => assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= by), `${why}: ${got}, want ${want}`);

// Each page's form XObjects as "page: object" pairs, through qpdf's JSON.
function formsByPage(path) {
  const json = JSON.parse(run('qpdf', ['--json=2', '--json-key=pages', '--json-key=qpdf', path]));
  const objects = json.qpdf[1];
  const value = (v) => (typeof v === 'string' && / 0 R$/.test(v) ? objects[`obj:${v}`].value : v);
  return json.pages.map((p) => {
    const xobjects = value(value(objects[`obj:${p.object}`].value['/Resources'])?.['/XObject']) ?? {};
    return Object.values(xobjects).filter((ref) => objects[`obj:${ref}`].stream?.dict['/Subtype'] === '/Form');
  });
}

test('one stamp shared by the chosen pages: text found, the form one object, the file grows by one stamp', async () => {
  const input = makePDF(['alpha', 'beta', 'gamma', 'delta'], { compress: true });
  const out = await marked(input, { text: 'DRAFT COPY', angle: '0', pages: '1,3-4' });
  assert.deepEqual(pageTexts(out).map((t) => t.includes('DRAFT COPY')), [true, false, true, true]);
  const forms = formsByPage(out);
  assert.deepEqual(forms.map((f) => f.length), [1, 0, 1, 1]);
  assert.equal(new Set(forms.flat()).size, 1, 'every marked page draws the same form');

  // A hundred pages grow by hardly more than ten.
  const size = async (n) => {
    const file = makePDF(Array.from({ length: n }, (_, i) => `page ${i}`), { compress: true });
    return statSync(await marked(file, { text: 'DRAFT COPY' })).size - statSync(await marked(file, { text: 'DRAFT COPY', pages: '1' })).size;
  };
  const perPage = (await size(101)) / 100;
  assert.ok(perPage <= 40, `${perPage} bytes a page`);
});

test('the stamp shows with its opacity, above the page or behind it', async () => {
  // A white 300 × 300 page with a black square at 200–250; a red picture
  // as wide as the page covers it whole.
  const input = makePDF([''], { image: BLACK_JPEG });
  const red = picture('red', 40, 40);
  const white = [100, 100], square = [225, 75];
  const cases = [
    { fields: { opacity: '0.5', layer: 'above' }, white: [255, 128, 128], square: [128, 0, 0] },
    { fields: { opacity: '1', layer: 'above' }, white: [255, 0, 0], square: [255, 0, 0] },
    { fields: { opacity: '1', layer: 'behind' }, white: [255, 0, 0], square: [0, 0, 0] },
    { fields: { opacity: '0.25', layer: 'behind' }, white: [255, 191, 191], square: [0, 0, 0] },
  ];
  for (const c of cases) {
    const page = render(await marked(input, { ...c.fields, scale: '1', angle: '0' }, red), 1);
    const why = JSON.stringify(c.fields);
    near(page.at(...white), c.white, `${why}, white`);
    near(page.at(...square), c.square, `${why}, black square`);
  }
});

test('the stamp follows the page as shown: turned, cropped, at the chosen spot and angle', async () => {
  // A red band four times as wide as high; 28 points from the edges.
  const band = picture('red', 80, 20);
  const shape = {
    mediaBox: '0 0 300 400',
    pageEntries: { 1: '/Rotate 90', 2: '/CropBox [50 100 250 350]', 3: '/CropBox [20 40 280 380] /Rotate 270' },
  };
  const input = makePDF(['', '', '', ''], shape);
  const cases = [
    { position: 'top-left', angle: '0', at: (w) => [28, 28, 28 + w / 2, 28 + w / 8] },
    { position: 'bottom-right', angle: '0', at: (w, h) => [w - 28 - w / 2, h - 28 - w / 8, w - 28, h - 28] },
    { position: 'center', angle: '90', at: (w, h) => [w / 2 - w / 16, h / 2 - w / 4, w / 2 + w / 16, h / 2 + w / 4] },
  ];
  for (const c of cases) {
    const out = await marked(input, { position: c.position, angle: c.angle, scale: '0.5', opacity: '1' }, band);
    for (let p = 1; p <= 4; p++) {
      const page = render(out, p);
      const why = `${c.position} at ${c.angle}°, page ${p} (${page.width} × ${page.height})`;
      near(page.red(), c.at(page.width, page.height), why, 3);
    }
  }
});

test('a diagonal text by default, in any script', async () => {
  const out = await marked(makePDF(['one']), { text: 'سري 机密 Secret' });
  const page = render(out, 1);
  // Drawn across the middle, from lower left to upper right.
  const dark = (x, y) => page.at(x, y).some((v) => v < 240);
  let lowLeft = 0, lowRight = 0;
  for (let y = 151; y < 300; y++) for (let x = 0; x < 150; x++) lowLeft += dark(x, y);
  for (let y = 151; y < 300; y++) for (let x = 151; x < 300; x++) lowRight += dark(x, y);
  assert.ok(lowLeft > 4 * lowRight, `left ${lowLeft}, right ${lowRight}`);
  assert.match(run('pdffonts', [out]), /yes/);
});

test('bad forms and stamps are refused by name, nothing saved', async () => {
  const input = makePDF(['a', 'b', 'c']);
  const red = picture('red', 4, 4);
  const saved = readdirSync(s.outDir);
  const cases = [
    { fields: {}, error: 'type a text or choose a picture for the watermark' },
    { fields: { text: 'X' }, stamp: red, error: 'give the watermark as a text or as a picture, not both' },
    { fields: { text: 'X', opacity: '2' }, error: 'the opacity "2" is not a number from 0 to 1' },
    { fields: { text: 'X', scale: 'big' }, error: 'the size "big" is not a number from 0.01 to 1' },
    { fields: { text: 'X', position: 'middle' }, error: 'unknown position "middle"' },
    { fields: { text: 'X', layer: 'under' }, error: 'unknown layer "under": above or behind' },
    { fields: { text: 'X', pages: '0-1' }, error: 'there is no page 0' },
    { fields: { text: 'X', pages: '7' }, error: 'none of the pages in "7" are in "doc.pdf" (3 pages)' },
    { fields: {}, stamp: Buffer.from('not a picture'), error: /mark\.png/ },
  ];
  for (const c of cases) {
    const { status, body } = await mark(input, c.fields, c.stamp);
    assert.equal(status, 400, JSON.stringify(c.fields));
    if (c.error instanceof RegExp) assert.match(body.error, c.error);
    else assert.equal(body.error, c.error);
  }
  assert.deepEqual(readdirSync(s.outDir), saved);
});
