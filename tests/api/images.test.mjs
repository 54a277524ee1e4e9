import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { crc32, pngOf } from './imagebytes.mjs';
import { run, qpdfCheck, qpdfJSON, pageCount, pageSizes, pageTexts } from './pdf.mjs';

const convert = '/usr/bin/convert';
const noise = ['-size', '64x48', 'xc:', '+noise', 'Random', '-depth', '8'];
const disc = ['-size', '64x48', 'xc:none', '-fill', 'red', '-draw', 'circle 32,24 32,6'];
const halfAlpha = ['-alpha', 'set', '-channel', 'A', '-evaluate', 'set', '50%', '+channel'];
// The alpha of a gradient or of a radial one: transparency that varies.
const alphaOf = (gradient) => ['(', '-size', '64x48', gradient, ')', '-alpha', 'off', '-compose', 'CopyOpacity', '-composite'];

// RGBA rows left unfiltered (filter type 0), alpha rising across them.
function unfilteredRows() {
  const rows = Buffer.alloc(48 * (1 + 64 * 4));
  for (let y = 0, i = 1; y < 48; y++, i++)
    for (let x = 0; x < 64; x++, i += 4) rows.set([x * 4, y * 5, (x * y) & 255, x * 4 + 3], i);
  return rows;
}

// Every variant that takes its own path through the code. match: how the
// rendered page must equal the source flattened on white ("exact", "near"
// for 16-bit sources and blended alpha, "red" for CMYK whose conversion to
// RGB is the renderer's own). enc, color, bpc: pdfimages' view of the image;
// idat: the PNG's compressed data goes in as it stands. bytes: the file
// itself, where convert can't write it.
const variants = [
  { name: 'rgb.png', args: [...noise, 'PNG24:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8, idat: true },
  { name: 'gray.png', args: [...noise, '-colorspace', 'Gray', '-define', 'png:color-type=0', 'PNG:'], match: 'exact', enc: 'image', color: 'gray', bpc: 8 },
  { name: 'deep.png', args: ['-size', '64x48', 'gradient:red-blue', '-depth', '16', 'PNG48:'], match: 'near', enc: 'image', color: 'rgb', bpc: 16 },
  { name: 'palette.png', args: [...noise, '-colors', '16', 'PNG8:'], match: 'exact', enc: 'image', color: 'index', bpc: 8, idat: true },
  { name: 'interlaced.png', args: [...noise, '-interlace', 'PNG', 'PNG24:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
  { name: 'alpha.png', args: [...noise, ...halfAlpha, 'PNG32:'], match: 'near', enc: 'image', color: 'rgb', bpc: 8, smask: true },
  { name: 'fade.png', args: [...noise, ...alphaOf('gradient:'), 'PNG32:'], match: 'near', enc: 'image', color: 'rgb', bpc: 8, smask: true },
  { name: 'grayfade16.png', args: ['-size', '64x48', 'gradient:', ...alphaOf('radial-gradient:'), '-colorspace', 'Gray', '-depth', '16', '-define', 'png:color-type=4', 'PNG:'], match: 'near', enc: 'image', color: 'gray', bpc: 16, smask: true },
  { name: 'unfiltered.png', bytes: pngOf(64, 48, 6, 8, unfilteredRows()), match: 'near', enc: 'image', color: 'rgb', bpc: 8, smask: true },
  { name: 'opaque32.png', args: [...noise, '-alpha', 'set', 'PNG32:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
  { name: 'photo.jpg', args: ['-size', '64x48', 'gradient:red-blue', '-quality', '90', 'JPEG:'], match: 'exact', enc: 'jpeg', color: 'rgb', bpc: 8 },
  { name: 'gray.jpg', args: ['-size', '64x48', 'gradient:', '-colorspace', 'Gray', 'JPEG:'], match: 'exact', enc: 'jpeg', color: 'gray', bpc: 8 },
  { name: 'cmyk.jpg', args: ['-size', '64x48', 'xc:red', '-colorspace', 'CMYK', 'JPEG:'], match: 'red', enc: 'jpeg', color: 'cmyk', bpc: 8 },
  { name: 'progressive.jpg', args: [...noise, '-interlace', 'JPEG', 'JPEG:'], match: 'exact', enc: 'jpeg', color: 'rgb', bpc: 8 },
  { name: 'disc.gif', args: [...disc, 'GIF:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8, smask: true },
  { name: 'anim.gif', args: ['-size', '64x48', 'xc:red', 'xc:blue', '-loop', '0', 'GIF:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
  { name: 'lzw.tif', args: [...noise, '-compress', 'LZW', 'TIFF:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
  { name: 'lossless.webp', args: [...noise, '-define', 'webp:lossless=true', 'WEBP:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
  { name: 'lossy.webp', args: [...noise, '-quality', '80', 'WEBP:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
  { name: 'anim.webp', args: ['-size', '64x48', 'xc:red', 'xc:blue', '-loop', '0', '-define', 'webp:lossless=true', 'WEBP:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
  { name: 'alpha.webp', args: [...disc, '-define', 'webp:lossless=true', 'WEBP:'], match: 'near', enc: 'image', color: 'rgb', bpc: 8, smask: true },
  { name: 'rgb24.bmp', args: [...noise, '-type', 'TrueColor', 'BMP3:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
  { name: 'rgba32.bmp', args: [...noise, ...halfAlpha, 'BMP:'], match: 'near', enc: 'image', color: 'rgb', bpc: 8, smask: true },
  { name: 'shot.jpg', args: [...noise, 'PNG24:'], match: 'exact', enc: 'image', color: 'rgb', bpc: 8 },
];

let s;
let dir;
const make = (name, args) => {
  const path = join(dir, name);
  const out = args.at(-1).endsWith(':') ? args.at(-1) + path : path;
  run(convert, [...args.slice(0, -1), out]);
  return path;
};
const file = (path, name = basename(path)) => [name, readFileSync(path)];

// The page's check of one image: its raw bytes as the body.
async function checkImage(name, bytes) {
  const res = await s.api(`/api/check/image?name=${encodeURIComponent(name)}`, { method: 'POST', body: bytes });
  return { status: res.status, body: await res.json() };
}

// Judged by readers that are not ours.
function checkPDF(pdf) {
  qpdfCheck(pdf);
  pageTexts(pdf);
  return { pages: pageCount(pdf), sizes: pageSizes(pdf) };
}

before(async () => {
  s = await startServer();
  dir = mkdtempSync(join(tmpdir(), 'tarvelo-images-'));
  for (const v of variants) {
    v.path = v.bytes ? join(dir, v.name) : make(v.name, v.args);
    if (v.bytes) writeFileSync(v.path, v.bytes);
  }
});
after(async () => {
  await s.stop();
  rmSync(dir, { recursive: true, force: true });
});

// Pixel differences between two images beyond fuzz.
function differing(a, b, fuzz) {
  const r = spawnSync('/usr/bin/compare', ['-metric', 'AE', '-fuzz', fuzz, a, b, 'null:'], { encoding: 'utf8' });
  return Number(r.stderr.trim().split(' ')[0]);
}

function idatOf(png) {
  const parts = [];
  for (let at = 8; at < png.length; ) {
    const len = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') parts.push(png.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  return Buffer.concat(parts);
}

function pixel(path, x, y) {
  const text = run(convert, [path, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
  return text.split(',').map(Number);
}

// Rows of pdfimages -list: page, type, color, bpc, enc, object number.
function imagesOf(pdf) {
  return run('pdfimages', ['-list', pdf]).split('\n').slice(2).filter(Boolean).map((l) => {
    const c = l.trim().split(/\s+/);
    return { page: Number(c[0]), type: c[2], color: c[5], bpc: Number(c[7]), enc: c[8], obj: c[10] };
  });
}

test('every format and variant becomes its own page, JPEGs unchanged, the rest lossless, drawn pixel for pixel', async () => {
  const { status, body } = await upload(s, '/api/images-to-pdf', variants.map((v) => file(v.path)), { pageSize: 'fit' });
  assert.equal(status, 200, JSON.stringify(body));
  assert.deepEqual(body.files, [join(s.outDir, `rgb + ${variants.length - 1} more.pdf`)]);
  assert.equal(body.dir, s.outDir);
  assert.equal(body.note, `${variants.length} image(s) → 1 PDF`);
  assert.deepEqual(s.leftovers(), []);

  const pdf = body.files[0];
  const { pages, sizes } = checkPDF(pdf);
  assert.equal(pages, variants.length);
  assert.deepEqual(sizes, variants.map(() => [64, 48]));
  assert.ok(readFileSync(pdf).includes('/ObjStm'), 'objects go into object streams');

  const images = imagesOf(pdf);
  // At 4x poppler replicates pixels without smoothing, so sampling every
  // fourth one gives back the drawn image exactly.
  run('pdftoppm', ['-r', '288', '-png', pdf, join(dir, 'page')]);
  variants.forEach((v, i) => {
    const rows = images.filter((r) => r.page === i + 1);
    const img = rows.find((r) => r.type === 'image');
    assert.deepEqual([img.enc, img.color, img.bpc], [v.enc, v.color, v.bpc], v.name);
    assert.equal(rows.some((r) => r.type === 'smask'), !!v.smask, `${v.name}: soft mask only where needed`);
    const raw = () => run('qpdf', ['--show-object=' + img.obj, '--raw-stream-data', pdf], { encoding: 'buffer' });
    if (v.enc === 'jpeg') assert.ok(raw().equals(readFileSync(v.path)), `${v.name}: JPEG bytes embedded unchanged`);
    if (v.idat) assert.ok(raw().equals(idatOf(readFileSync(v.path))), `${v.name}: PNG data embedded unchanged`);
    const page = join(dir, `page-${String(i + 1).padStart(2, '0')}.png`);
    const got = join(dir, `got-${i}.png`);
    run(convert, [page, '-sample', '25%', got]);
    if (v.match === 'red') {
      const [r, g, b] = pixel(got, 32, 24);
      assert.ok(r > 200 && g < 80 && b < 80, `${v.name}: rendered ${r},${g},${b}, want red`);
      return;
    }
    const want = join(dir, `want-${i}.png`);
    run(convert, [`${v.path}[0]`, '-background', 'white', '-flatten', '-depth', '8', '-colorspace', 'sRGB', want]);
    assert.equal(differing(want, got, v.match === 'exact' ? '0' : '1%'), 0, `${v.name}: rendered pixels`);
  });
});

test('paper sizes scale to 92% of the fitting size and centre; any other value sizes pages to the image', async () => {
  const wide = make('wide.png', ['-size', '1000x500', 'xc:white', 'PNG24:']);
  const tall = make('tall.png', ['-size', '500x1000', 'xc:white', 'PNG24:']);
  const cases = [
    { img: wide, pageSize: 'A4', page: [595, 842], cm: [547.4, 273.7, 23.8, 284.15] },
    { img: tall, pageSize: 'Letter', page: [612, 792], cm: [364.32, 728.64, 123.84, 31.68] },
    { img: wide, pageSize: 'a4', page: [1000, 500], cm: [1000, 500, 0, 0] },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/images-to-pdf', [file(c.img)], { pageSize: c.pageSize });
    assert.equal(status, 200, JSON.stringify(body));
    assert.equal(basename(body.files[0]).replace(/ \(\d+\)/, ''), basename(c.img, '.png') + '.pdf');
    assert.equal(body.note, '1 image(s) → 1 PDF');
    const { sizes } = checkPDF(body.files[0]);
    assert.deepEqual(sizes, [c.page], c.pageSize);
    const contents = qpdfJSON(body.files[0], 'pages')[0].contents[0].split(' ')[0];
    const stream = run('qpdf', [`--show-object=${contents}`, '--filtered-stream-data', body.files[0]]);
    const m = stream.match(/([\d.]+) 0 0 ([\d.]+) ([\d.]+) ([\d.]+) cm/);
    assert.ok(m, 'an image matrix in the content stream');
    m.slice(1).map(Number).forEach((v, k) => assert.ok(Math.abs(v - c.cm[k]) < 1e-3, `${c.pageSize}: ${m[0]}`));
  }
});

test('output names: first image plus a count, never replacing an earlier result', async () => {
  const a = variants.find((v) => v.name === 'rgb.png');
  const b = variants.find((v) => v.name === 'disc.gif');
  const c = variants.find((v) => v.name === 'lossless.webp');
  const uploads = [file(a.path, 'a.png'), file(b.path, 'b.gif'), file(c.path, 'c.webp')];
  const names = [];
  for (let i = 0; i < 2; i++) {
    const { status, body } = await upload(s, '/api/images-to-pdf', uploads);
    assert.equal(status, 200, JSON.stringify(body));
    assert.equal(body.note, '3 image(s) → 1 PDF');
    assert.equal(checkPDF(body.files[0]).pages, 3);
    names.push(basename(body.files[0]));
  }
  assert.deepEqual(names, ['a + 2 more.pdf', 'a + 2 more (2).pdf']);
});

test('bad images are refused by name, nothing is saved and the server goes on', async () => {
  const good = readFileSync(variants[0].path);
  const jpeg = readFileSync(variants.find((v) => v.name === 'progressive.jpg').path);
  const gif = readFileSync(make('big.gif', ['-size', '200x200', 'xc:', '+noise', 'Random', 'GIF:']));
  const badFrame = Buffer.from(gif);
  badFrame.fill(0xff, gif.length - 2000, gif.length - 1);
  // A row filter type PNG doesn't have.
  const badFilter = unfilteredRows();
  badFilter[5 * (1 + 64 * 4)] = 9;
  const tiff = readFileSync(make('plain.tif', [...noise, '-compress', 'None', 'TIFF:']));
  // Compression 34712 (JPEG 2000) is a scheme libtiff can't decode.
  const odd = Buffer.from(tiff);
  const ifd = odd.readUInt32LE(4);
  for (let k = 0; k < odd.readUInt16LE(ifd); k++) {
    const at = ifd + 2 + 12 * k;
    if (odd.readUInt16LE(at) === 259) odd.writeUInt16LE(34712, at + 8);
  }
  // A PNG bomb: a valid header declaring 100000×100000 pixels.
  const bombHeader = Buffer.from(good);
  bombHeader.writeUInt32BE(100000, 16);
  bombHeader.writeUInt32BE(100000, 20);
  bombHeader.writeUInt32BE(crc32(bombHeader.subarray(12, 29)), 29);
  const readable = (n) => `"${n}" isn't a readable image (supported: JPG, PNG, GIF, BMP, TIFF, WEBP)`;
  const cases = [
    { files: [['empty.png', Buffer.alloc(0)]], error: readable('empty.png') },
    { files: [['ok.png', good], ['notes.txt', 'not a picture\n']], error: readable('notes.txt') },
    { files: [['bomb.png', bombHeader]], error: '"bomb.png" is 100000×100000 pixels, which is too large. Resize it below 200 megapixels' },
    { files: [['cut.png', good.subarray(0, good.length - 200)]], error: `couldn't read "cut.png": the PNG data ends early` },
    { files: [['cut.jpg', jpeg.subarray(0, jpeg.length / 2)]], error: `couldn't read "cut.jpg": the JPEG data ends early` },
    // Only decoding finds these; the check of a single image passes them.
    { files: [['filter.png', pngOf(64, 48, 6, 8, badFilter)]], error: `couldn't convert images: "filter.png": bad adaptive filter value`, decoded: true },
    { files: [['cut.gif', gif.subarray(0, gif.length / 2)]], error: `couldn't read "cut.gif": Failed to read from given file`, decoded: true },
    { files: [['frame.gif', badFrame]], error: `couldn't read "frame.gif": Image is defective, decoding aborted`, decoded: true },
    { files: [['odd.tif', odd]], error: `couldn't read "odd.tif": Compression scheme 34712 strip decoding is not implemented`, decoded: true },
    { files: [['cut.bmp', readFileSync(variants.find((v) => v.name === 'rgb24.bmp').path).subarray(0, 3000)]], error: `couldn't read "cut.bmp": the BMP data ends early`, decoded: true },
    { files: [['cut.webp', readFileSync(variants.find((v) => v.name === 'lossy.webp').path).subarray(0, 400)]], error: `couldn't read "cut.webp": the WebP data ends early`, decoded: true },
    // Every image that can't be used is named, in order, each with its reason.
    { files: [['notes.txt', 'not a picture\n'], ['ok.png', good], ['cut.jpg', jpeg.subarray(0, jpeg.length / 2)], ['frame.gif', badFrame]],
      error: `3 images can't be used: ${readable('notes.txt')}; couldn't read "cut.jpg": the JPEG data ends early; ` +
        `couldn't read "frame.gif": Image is defective, decoding aborted` },
  ];
  const before = readdirSync(s.outDir);
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/images-to-pdf', c.files);
    assert.equal(status, 400, c.files.at(-1)[0]);
    assert.equal(body.error, c.error);
    assert.deepEqual(s.leftovers(), [], 'work folder removed');
    if (c.files.length > 1 || c.decoded) continue;
    // The page's check of the image as it is added says the same.
    const [name, bytes] = c.files[0];
    const checked = await checkImage(name, bytes);
    assert.deepEqual(checked, { status: 400, body: { error: c.error } }, name);
    assert.deepEqual(s.leftovers(), [], 'check leaves no work folder');
  }
  assert.deepEqual(readdirSync(s.outDir), before, 'nothing saved');
  assert.equal((await s.api('/api/info')).status, 200);
});

test('a recorded resolution gives the page the picture\'s real size', async () => {
  const inch = (d) => ['-units', 'PixelsPerInch', '-density', d];
  // Its JFIF units turned to 0: the densities then give only the aspect.
  const aspectOnly = Buffer.from(readFileSync(make('aspect.jpg', ['-size', '100x50', 'xc:white', ...inch('300'), 'JPEG:'])));
  assert.equal(aspectOnly.toString('latin1', 6, 11), 'JFIF\0');
  aspectOnly[13] = 0;
  const cases = [
    { name: 'A4 scan at 300 dpi', img: make('scan.jpg', ['-size', '2480x3508', 'xc:white', ...inch('300'), 'JPEG:']), page: [595.2, 841.92] },
    { name: 'JPEG at 72 dpi', img: make('screen.jpg', ['-size', '100x50', 'xc:white', ...inch('72'), 'JPEG:']), page: [100, 50] },
    { name: 'JPEG without density', img: make('bare.jpg', ['-size', '100x50', 'xc:white', '-strip', 'JPEG:']), page: [100, 50] },
    { name: 'JFIF aspect only', file: ['aspect.jpg', aspectOnly], page: [100, 50] },
    { name: 'JPEG below 50 dpi', img: make('coarse.jpg', ['-size', '100x50', 'xc:white', ...inch('10'), 'JPEG:']), page: [100, 50] },
    { name: 'PNG pHYs per centimetre', img: make('phys.png', ['-size', '300x150', 'xc:white', '-units', 'PixelsPerCentimeter', '-density', '59.055', 'PNG24:']), page: [144, 72] },
    { name: 'plain TIFF at 300 dpi', img: make('plain300.tif', ['-size', '600x300', 'xc:gray', '-compress', 'None', ...inch('300'), 'TIFF:']), page: [144, 72] },
    { name: 'fax TIFF 400 x 200 dpi', img: make('fax.tif', ['-size', '800x400', 'xc:white', '-monochrome', '-compress', 'Group4', ...inch('400x200'), 'TIFF:']), page: [144, 144] },
    { name: 'BMP at 96 dpi', img: make('screen.bmp', ['-size', '96x48', 'xc:white', ...inch('96'), 'BMP3:']), page: [72, 36] },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/images-to-pdf', [c.file ?? file(c.img)], { pageSize: 'fit' });
    assert.equal(status, 200, `${c.name}: ${JSON.stringify(body)}`);
    const [[w, h]] = checkPDF(body.files[0]).sizes;
    assert.ok(Math.abs(w - c.page[0]) < 0.5 && Math.abs(h - c.page[1]) < 0.5, `${c.name}: ${w} × ${h}, want ${c.page.join(' × ')}`);
  }
});

test('the check of one image gives its size and the pages it makes', async () => {
  const pages = make('pages.tif', ['-size', '30x20', 'xc:red', 'xc:blue', 'xc:green', '-compress', 'LZW', 'TIFF:']);
  const cases = [
    ...variants.map((v) => ({ path: v.path, width: 64, height: 48, pages: 1 })),
    // A GIF's first frame alone goes into the PDF; each TIFF page is one.
    { path: pages, width: 30, height: 20, pages: 3 },
  ];
  for (const c of cases) {
    const r = await checkImage(basename(c.path), readFileSync(c.path));
    assert.deepEqual(r, { status: 200, body: { ok: true, width: c.width, height: c.height, pages: c.pages } }, c.path);
  }
  // Without the token, like every other route.
  const res = await fetch(`${s.base}/api/check/image?name=a.png`, { method: 'POST', body: readFileSync(variants[0].path) });
  assert.equal(res.status, 403);
  assert.deepEqual(s.leftovers(), []);
});
