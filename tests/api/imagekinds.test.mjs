import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { crc32 } from './imagebytes.mjs';
import { run, qpdfCheck, pageCount, pageSizes } from './pdf.mjs';

// Each kind of image that cameras, scanners, phones and screenshot tools
// write, made small here; every one is a 40×20 picture of four coloured
// quarters (or a grey or black-and-white version), so that the rendered
// page shows whether it came out whole and the right way up.
const convert = '/usr/bin/convert';
const W = 40;
const H = 20;
const red = [255, 0, 0];
const lime = [0, 255, 0];
const blue = [0, 0, 255];
const yellow = [255, 255, 0];
const white = [255, 255, 255];
const black = [0, 0, 0];
const quarters = (a, b, c, d) => ['-size', '20x10', a, b, '+append', '(', '-size', '20x10', c, d, '+append', ')', '-append', '+repage'];
const quad = quarters('xc:red', 'xc:lime', 'xc:blue', 'xc:yellow');
const colours = [red, lime, blue, yellow];
const bilevel = [...quarters('xc:black', 'xc:white', 'xc:white', 'xc:black'), '-monochrome'];
const bw = [black, white, white, black];
const grey = [...quarters('xc:black', 'xc:gray25', 'xc:gray75', 'xc:white'), '-type', 'Grayscale', '-depth', '8'];
const greys = [black, [64, 64, 64], [191, 191, 191], white];

// The stored pixels that show the picture upright under each EXIF
// orientation, as ImageMagick turns them.
const stored = { 1: [], 2: ['-flop'], 3: ['-rotate', '180'], 4: ['-flip'], 5: ['-transpose'], 6: ['-rotate', '-90'], 7: ['-transverse'], 8: ['-rotate', '90'] };
const orientNames = { 1: 'TopLeft', 2: 'TopRight', 3: 'BottomRight', 4: 'BottomLeft', 5: 'LeftTop', 6: 'RightTop', 7: 'RightBottom', 8: 'LeftBottom' };

let s;
let dir;

const make = (name, args) => {
  const path = join(dir, name);
  run(convert, [...args.slice(0, -1), args.at(-1) + path]);
  return path;
};
const exif = (path, o) => {
  run('exiftool', ['-q', '-n', `-Orientation=${o}`, '-overwrite_original', path]);
  return path;
};

const u32be = (v) => { const b = Buffer.alloc(4); b.writeUInt32BE(v >>> 0); return b; };
const u16le = (v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v); return b; };
const u32le = (v) => { const b = Buffer.alloc(4); b.writeInt32LE(v | 0); return b; };
const chunk = (type, data) => Buffer.concat([u32be(data.length), Buffer.from(type), data, u32be(crc32(Buffer.concat([Buffer.from(type), data])))]);
const chunksOf = (png) => {
  const out = [];
  for (let at = 8; at < png.length; ) {
    const len = png.readUInt32BE(at);
    out.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + len) });
    at += 12 + len;
  }
  return out;
};

// An APNG whose default image is the quarters and whose second frame is
// all blue: only the first may show.
function apng() {
  const first = chunksOf(readFileSync(make('f1.png', [...quad, 'PNG24:'])));
  const second = chunksOf(readFileSync(make('f2.png', ['-size', `${W}x${H}`, 'xc:blue', 'PNG24:'])));
  const fctl = (seq) => Buffer.concat([u32be(seq), u32be(W), u32be(H), u32be(0), u32be(0), Buffer.from([0, 1, 0, 10, 0, 0])]);
  const parts = [Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', first[0].data),
    chunk('acTL', Buffer.concat([u32be(2), u32be(0)])), chunk('fcTL', fctl(0))];
  for (const c of first.filter((c) => c.type === 'IDAT')) parts.push(chunk('IDAT', c.data));
  parts.push(chunk('fcTL', fctl(1)));
  for (const c of second.filter((c) => c.type === 'IDAT')) parts.push(chunk('fdAT', Buffer.concat([u32be(2), c.data])));
  parts.push(chunk('IEND', Buffer.alloc(0)));
  const path = join(dir, 'anim.png');
  writeFileSync(path, Buffer.concat(parts));
  return path;
}

// A GIF whose only colour table is the image's own (no global one), with
// one transparent index. The LZW data restarts its table every two codes,
// so every code is three bits wide.
function localPaletteGIF() {
  const idx = (x, y) => (y < H / 2 ? (x < W / 2 ? 0 : 1) : x < W / 2 ? 2 : 3);
  const codes = [];
  for (let i = 0; i < W * H; i += 2) codes.push(4, idx(i % W, Math.floor(i / W)), idx((i + 1) % W, Math.floor((i + 1) / W)));
  codes.push(5);
  const bytes = [];
  let acc = 0;
  let bits = 0;
  for (const c of codes) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) { bytes.push(acc & 255); acc >>= 8; bits -= 8; }
  }
  if (bits) bytes.push(acc & 255);
  const blocks = [];
  for (let i = 0; i < bytes.length; i += 255) blocks.push(Buffer.from([Math.min(255, bytes.length - i)]), Buffer.from(bytes.slice(i, i + 255)));
  const gif = Buffer.concat([
    Buffer.from('GIF89a'), u16le(W), u16le(H), Buffer.from([0x00, 0, 0]),
    Buffer.from([0x21, 0xf9, 4, 1, 0, 0, 3, 0]),  // index 3 transparent
    Buffer.from([0x2c]), u16le(0), u16le(0), u16le(W), u16le(H), Buffer.from([0x81]),
    Buffer.from([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0]),
    Buffer.from([2]), ...blocks, Buffer.from([0, 0x3b]),
  ]);
  const path = join(dir, 'local.gif');
  writeFileSync(path, gif);
  return path;
}

// BMP layouts that no tool here writes, built from their parts: header
// size (12 core, 40 info, 108 V4, 124 V5), bits, compression, masks,
// palette and pixel data of the quarters picture.
function bmp(name, { header = 40, bpp, compression = 0, masks = [], palette = [], data, topDown = false }) {
  const pal = Buffer.concat(palette.map(([r, g, b]) => Buffer.from(header === 12 ? [b, g, r] : [b, g, r, 0])));
  const extra = header === 40 ? Buffer.concat(masks.map(u32le)) : Buffer.alloc(0);
  const info = Buffer.alloc(header);
  info.writeUInt32LE(header, 0);
  if (header === 12) {
    info.writeUInt16LE(W, 4); info.writeUInt16LE(H, 6); info.writeUInt16LE(1, 8); info.writeUInt16LE(bpp, 10);
  } else {
    info.writeInt32LE(W, 4); info.writeInt32LE(topDown ? -H : H, 8); info.writeUInt16LE(1, 12); info.writeUInt16LE(bpp, 14);
    info.writeUInt32LE(compression, 16); info.writeUInt32LE(data.length, 20);
    info.writeUInt32LE(palette.length, 32);
    if (header >= 56) masks.forEach((m, i) => info.writeUInt32LE(m >>> 0, 40 + 4 * i));
  }
  const offset = 14 + header + extra.length + pal.length;
  const file = Buffer.concat([Buffer.from('BM'), u32le(offset + data.length), u32le(0), u32le(offset), info, extra, pal, data]);
  const path = join(dir, name);
  writeFileSync(path, file);
  return path;
}

// Rows bottom-up unless topDown, each padded to four bytes.
function rows(pixel, bytesPerPixel, topDown = false) {
  const out = [];
  for (let r = 0; r < H; r++) {
    const y = topDown ? r : H - 1 - r;
    const row = [];
    for (let x = 0; x < W; x++) row.push(...pixel(x, y));
    while (row.length % 4) row.push(0);
    out.push(...row);
  }
  return Buffer.from(out);
}
const quarterOf = (x, y) => (y < H / 2 ? (x < W / 2 ? 0 : 1) : x < W / 2 ? 2 : 3);
const le = (v, n) => Array.from({ length: n }, (_, i) => (v >>> (8 * i)) & 255);

// Run-length rows: a literal stretch of four, then runs to each half's end.
function runs(four) {
  const out = [];
  for (let r = 0; r < H; r++) {
    const y = H - 1 - r;
    const a = quarterOf(0, y);
    const b = quarterOf(W - 1, y);
    if (four) out.push(0, 4, a * 17, a * 17, 16, a * 17, 20, b * 17, 0, 0);
    else out.push(0, 4, a, a, a, a, 16, a, 20, b, 0, 0);
  }
  out.push(0, 1);
  return Buffer.from(out);
}

function bmpKinds() {
  const pal = colours;
  const rgb = (x, y) => colours[quarterOf(x, y)];
  const m565 = ([r, g, b]) => le(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3), 2);
  const m555 = ([r, g, b]) => le(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3), 2);
  const nibbles = (y) => { const row = []; for (let x = 0; x < W; x += 2) row.push(quarterOf(x, y) * 16 + quarterOf(x + 1, y)); return row; };
  const pack4 = (topDown = false) => {
    const out = [];
    for (let r = 0; r < H; r++) { const row = nibbles(topDown ? r : H - 1 - r); while (row.length % 4) row.push(0); out.push(...row); }
    return Buffer.from(out);
  };
  const pack1 = () => {
    const out = [];
    for (let r = 0; r < H; r++) {
      const y = H - 1 - r;
      const row = [];
      for (let x = 0; x < W; x += 8) { let v = 0; for (let k = 0; k < 8; k++) v |= (quarterOf(x + k, y) % 3 === 0 ? 0 : 1) << (7 - k); row.push(v); }
      while (row.length % 4) row.push(0);
      out.push(...row);
    }
    return Buffer.from(out);
  };
  const png = readFileSync(make('inner.png', [...quad, 'PNG24:']));
  const jpg = readFileSync(make('inner.jpg', [...quad, '-quality', '95', 'JPEG:']));
  return [
    { name: 'core8.bmp', path: bmp('core8.bmp', { header: 12, bpp: 8, palette: pal, data: rows((x, y) => [quarterOf(x, y)], 1) }), want: colours },
    { name: 'pal4.bmp', path: bmp('pal4.bmp', { bpp: 4, palette: pal, data: pack4() }), want: colours },
    { name: 'mono1.bmp', path: bmp('mono1.bmp', { bpp: 1, palette: [black, white], data: pack1() }), want: bw },
    { name: 'rle8.bmp', path: bmp('rle8.bmp', { bpp: 8, compression: 1, palette: pal, data: runs(false) }), want: colours },
    { name: 'rle4.bmp', path: bmp('rle4.bmp', { bpp: 4, compression: 2, palette: pal, data: runs(true) }), want: colours },
    { name: 'topdown24.bmp', path: bmp('topdown24.bmp', { bpp: 24, topDown: true, data: rows((x, y) => [...rgb(x, y)].reverse(), 3, true) }), want: colours },
    { name: 'topdown4.bmp', path: bmp('topdown4.bmp', { bpp: 4, topDown: true, palette: pal, data: pack4(true) }), want: colours },
    { name: 'rgb555.bmp', path: bmp('rgb555.bmp', { bpp: 16, data: rows((x, y) => m555(rgb(x, y)), 2) }), want: colours },
    { name: 'fields565.bmp', path: bmp('fields565.bmp', { bpp: 16, compression: 3, masks: [0xf800, 0x07e0, 0x001f], data: rows((x, y) => m565(rgb(x, y)), 2) }), want: colours },
    { name: 'alphafields.bmp', path: bmp('alphafields.bmp', { bpp: 32, compression: 6, masks: [0xff0000, 0xff00, 0xff, 0xff000000],
      data: rows((x, y) => { const [r, g, b] = rgb(x, y); return [b, g, r, quarterOf(x, y) === 3 ? 0 : 255]; }, 4) }), want: [red, lime, blue, white] },
    { name: 'v4.bmp', path: bmp('v4.bmp', { header: 108, bpp: 32, compression: 3, masks: [0xff, 0xff00, 0xff0000, 0],
      data: rows((x, y) => [...rgb(x, y), 7], 4) }), want: colours },
    { name: 'v5rgb32.bmp', path: bmp('v5rgb32.bmp', { header: 124, bpp: 32, data: rows((x, y) => [...[...rgb(x, y)].reverse(), 0], 4) }), want: colours },
    { name: 'png.bmp', path: bmp('png.bmp', { bpp: 0, compression: 5, data: png }), want: colours },
    { name: 'jpeg.bmp', path: bmp('jpeg.bmp', { bpp: 0, compression: 4, data: jpg }), want: colours, lossy: true },
    { name: 'im24.bmp', path: make('im24.bmp', [...quad, '-type', 'TrueColor', 'BMP3:']), want: colours },
    { name: 'imcore.bmp', path: make('imcore.bmp', [...quad, 'BMP2:']), want: colours },
    { name: 'imrle8.bmp', path: make('imrle8.bmp', [...quad, '-type', 'Palette', '-compress', 'RLE', 'BMP3:']), want: colours },
    { name: 'imv5alpha.bmp', path: make('imv5alpha.bmp', [...quarters('xc:red', 'xc:lime', 'xc:blue', 'xc:none'), 'BMP:']), want: [red, lime, blue, white] },
  ];
}

function kinds() {
  const tiff = (name, args, want = colours) => ({ name, path: make(name, [...args, 'TIFF:']), want });
  const list = [
    { name: 'baseline.jpg', path: make('baseline.jpg', [...quad, '-quality', '95', 'JPEG:']), want: colours, lossy: true },
    { name: 'progressive.jpg', path: make('progressive.jpg', [...quad, '-interlace', 'JPEG', 'JPEG:']), want: colours, lossy: true },
    { name: 'restarts.jpg', path: make('restarts.jpg', [...quad, '-define', 'jpeg:restart-interval=1', 'JPEG:']), want: colours, lossy: true },
    { name: 'cmyk.jpg', path: make('cmyk.jpg', [...quad, '-colorspace', 'CMYK', 'JPEG:']), want: colours, cmyk: true },
    { name: 'deep.png', path: make('deep.png', [...quad, '-depth', '16', 'PNG48:']), want: colours },
    { name: 'interlaced.png', path: make('interlaced.png', [...quad, '-interlace', 'PNG', 'PNG24:']), want: colours },
    { name: 'trns.png', path: make('trns.png', [...quad, '-transparent', 'blue', 'PNG8:']), want: [red, lime, white, yellow] },
    { name: 'greyalpha.png', path: make('greyalpha.png', [...quarters('xc:black', 'xc:gray25', 'xc:gray75', 'xc:none'), '-define', 'png:color-type=4', 'PNG:']),
      want: [black, [64, 64, 64], [191, 191, 191], white], lossy: true },
    { name: 'anim.png', path: apng(), want: colours },
    { name: 'transparent.gif', path: make('transparent.gif', [...quarters('xc:red', 'xc:none', 'xc:blue', 'xc:yellow'), 'GIF:']), want: [red, white, blue, yellow] },
    { name: 'local.gif', path: localPaletteGIF(), want: [red, lime, blue, white] },
    { name: 'anim.gif', path: make('anim.gif', [...quad, '-size', `${W}x${H}`, 'xc:blue', '-loop', '0', 'GIF:']), want: colours },
    { name: 'lossy.webp', path: make('lossy.webp', [...quad, '-quality', '90', 'WEBP:']), want: colours, lossy: true },
    { name: 'lossless.webp', path: make('lossless.webp', [...quad, '-define', 'webp:lossless=true', 'WEBP:']), want: colours },
    { name: 'alpha.webp', path: make('alpha.webp', [...quarters('xc:red', 'xc:lime', 'xc:none', 'xc:yellow'), '-define', 'webp:lossless=true', 'WEBP:']), want: [red, lime, white, yellow] },
    { name: 'anim.webp', path: make('anim.webp', [...quad, '-size', `${W}x${H}`, 'xc:blue', '-loop', '0', '-define', 'webp:lossless=true', 'WEBP:']), want: colours },
    tiff('lzw.tif', [...quad, '-compress', 'LZW']),
    tiff('deflate.tif', [...quad, '-compress', 'Zip']),
    tiff('packbits.tif', [...quad, '-compress', 'RLE']),
    { ...tiff('jpeg.tif', [...quad, '-compress', 'JPEG']), lossy: true },
    tiff('g3.tif', [...bilevel, '-compress', 'Fax'], bw),
    tiff('g4.tif', [...bilevel, '-compress', 'Group4'], bw),
    tiff('deep.tif', [...quad, '-depth', '16']),
    { ...tiff('cmyk.tif', [...quad, '-colorspace', 'CMYK']), cmyk: true },
    tiff('palette.tif', [...quad, '-type', 'Palette']),
    tiff('tiled.tif', [...quad, '-define', 'tiff:tile-geometry=16x16']),
    tiff('grey.tif', [...grey, '-compress', 'LZW'], greys),
    { ...tiff('jpegrgb.tif', [...quad, '-compress', 'JPEG', '-define', 'tiff:photometric=rgb']), lossy: true },
    { name: 'pages.tif', path: make('pages.tif', ['(', ...quad, ')', '(', '-size', `${W}x${H}`, 'xc:blue', ')', '(', ...quarters('xc:yellow', 'xc:blue', 'xc:lime', 'xc:red'), ')', 'TIFF:']),
      pages: [colours, [blue, blue, blue, blue], [yellow, blue, lime, red]] },
    ...bmpKinds(),
  ];
  const big = join(dir, 'big.tif');
  run('tiffcp', ['-8', make('classic.tif', [...quad, '-compress', 'LZW', 'TIFF:']), big]);
  list.push({ name: 'big.tif', path: big, want: colours });
  // The same grey samples read with 0 as white.
  const whiteZero = make('whitezero.tif', [...grey, 'TIFF:']);
  run('tiffset', ['-s', '262', '0', whiteZero]);
  list.push({ name: 'whitezero.tif', path: whiteZero, want: [...greys].reverse() });
  // Photos stored turned, with the tag that says how to show them.
  for (const o of [1, 2, 3, 4, 5, 6, 7, 8]) {
    list.push({ name: `orient${o}.jpg`, path: exif(make(`orient${o}.jpg`, [...quad, ...stored[o], '-quality', '95', 'JPEG:']), o), want: colours, lossy: true });
  }
  list.push({ name: 'orient6.png', path: exif(make('orient6.png', [...quad, ...stored[6], 'PNG24:']), 6), want: colours });
  list.push({ name: 'orient8.webp', path: exif(make('orient8.webp', [...quad, ...stored[8], '-define', 'webp:lossless=true', 'WEBP:']), 8), want: colours });
  list.push({ name: 'orient5.tif', path: make('orient5.tif', [...quad, ...stored[5], '-orient', orientNames[5], 'TIFF:']), want: colours });
  list.push({ name: 'orient3.tif', path: make('orient3.tif', [...quad, ...stored[3], '-orient', orientNames[3], 'TIFF:']), want: colours });
  return list;
}

// An uncompressed grey TIFF of one page or more, with its directories
// first, so that a cut file keeps its header and loses pixels.
function greyTIFF(w, h, pages = 1) {
  const entry = (tag, type, value) => Buffer.concat([u16le(tag), u16le(type), u32le(1), type === 3 ? Buffer.concat([u16le(value), u16le(0)]) : u32le(value)]);
  const ifd = 2 + 12 * 8 + 4;
  const dirs = Array.from({ length: pages }, (_, k) => {
    const tags = [[256, 4, w], [257, 4, h], [258, 3, 8], [259, 3, 1], [262, 3, 1], [273, 4, 8 + pages * ifd + k * w * h], [278, 4, h], [279, 4, w * h]];
    return Buffer.concat([u16le(tags.length), ...tags.map((t) => entry(...t)), u32le(k + 1 < pages ? 8 + (k + 1) * ifd : 0)]);
  });
  const pixels = Buffer.alloc(w * h * pages);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 37) & 255;
  return Buffer.concat([Buffer.from('II*\0'), u32le(8), ...dirs, pixels]);
}

// The page rendered at one pixel per point, as [width, height, RGB bytes].
function render(pdf, page) {
  const root = join(dir, 'render');
  run('pdftoppm', ['-r', '72', '-f', String(page), '-l', String(page), '-singlefile', pdf, root]);
  const ppm = readFileSync(root + '.ppm');
  const [, w, h] = ppm.toString('latin1', 0, 20).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/).map(Number);
  const header = ppm.toString('latin1', 0, 20).match(/^P6\s+\d+\s+\d+\s+255\s/)[0].length;
  return { w, h, px: (x, y) => [...ppm.subarray(header + 3 * (y * w + x), header + 3 * (y * w + x) + 3)] };
}

// The centre of each quarter, on a page of any size the picture fills.
function checkQuarters(r, want, label, tolerance) {
  const spots = [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]];
  spots.forEach(([fx, fy], i) => {
    const got = r.px(Math.floor(fx * r.w), Math.floor(fy * r.h));
    // CMYK reaches the screen through the renderer's own conversion, so
    // only which channels are high is sure: a negative fails it.
    const close = tolerance === 'cmyk' ? got.every((v, k) => (v > 128) === (want[i][k] > 128))
      : got.every((v, k) => Math.abs(v - want[i][k]) <= tolerance);
    assert.ok(close, `${label}: quarter ${i + 1} is ${got}, want ${want[i]}`);
  });
}

let all;
let paper;
let broken;

// Every fixture is made before the server starts: making them blocks for
// longer than the server keeps an idle connection open.
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tarvelo-imagekinds-'));
  all = kinds();
  paper = exif(make('paper6.jpg', [...quad, ...stored[6], '-quality', '95', 'JPEG:']), 6);
  broken = brokenFiles();
  s = await startServer();
});
after(async () => {
  await s.stop();
  rmSync(dir, { recursive: true, force: true });
});

test('every kind of image reads whole, upright, one page per picture', async () => {
  // Every kind is tried, so that one run names all that fail.
  const failures = [];
  for (const k of all) {
    try {
      const { status, body } = await upload(s, '/api/images-to-pdf', [[k.name, readFileSync(k.path)]], { pageSize: 'fit' });
      assert.equal(status, 200, JSON.stringify(body));
      const pages = k.pages || [k.want];
      assert.equal(body.note, `${pages.length} image(s) → 1 PDF`);
      const pdf = body.files[0];
      qpdfCheck(pdf);
      assert.equal(pageCount(pdf), pages.length);
      assert.deepEqual(pageSizes(pdf), pages.map(() => [W, H]), 'page sized to the picture as seen');
      const tolerance = k.cmyk ? 'cmyk' : k.lossy ? 48 : 6;
      pages.forEach((want, i) => checkQuarters(render(pdf, i + 1), want, `page ${i + 1}`, tolerance));
      rmSync(pdf);
    } catch (e) {
      failures.push(`${k.name}: ${e.message}`);
    }
  }
  assert.deepEqual(failures, []);
  assert.deepEqual(s.leftovers(), []);
});

test('a turned photo on paper is turned inside a page of the paper\'s shape', async () => {
  const { status, body } = await upload(s, '/api/images-to-pdf', [['paper6.jpg', readFileSync(paper)]], { pageSize: 'A4' });
  assert.equal(status, 200, JSON.stringify(body));
  assert.deepEqual(pageSizes(body.files[0]), [[595, 842]]);
  const r = render(body.files[0], 1);
  // 40×20 as seen, scaled to 92% of the page width and centred.
  const w = 0.92 * 595;
  const h = w / 2;
  const at = (fx, fy) => r.px(Math.round((595 - w) / 2 + fx * w), Math.round((842 - h) / 2 + fy * h));
  [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]].forEach(([fx, fy], i) => {
    const got = at(fx, fy);
    assert.ok(got.every((v, k) => Math.abs(v - colours[i][k]) <= 48), `quarter ${i + 1} is ${got}`);
  });
  rmSync(body.files[0]);
});

// A cut-off and a corrupt file of each format, with the message each must
// give: [upload name, bytes, message for the name].
function brokenFiles() {
  const bytes = (name, args) => readFileSync(make(name, args));
  const cut = (b, keep) => b.subarray(0, Math.floor(b.length * keep));
  const noise = ['-size', '64x48', 'xc:', '+noise', 'Random'];
  const jpg = bytes('n.jpg', [...noise, 'JPEG:']);
  const png = bytes('n.png', [...noise, 'PNG24:']);
  const webp = bytes('n.webp', [...noise, '-define', 'webp:lossless=true', 'WEBP:']);
  const lzw = bytes('n.tif', [...noise, '-compress', 'LZW', 'TIFF:']);
  run('tiffcp', ['-8', join(dir, 'n.tif'), join(dir, 'nbig.tif')]);
  const bigtiff = readFileSync(join(dir, 'nbig.tif'));
  const g4 = bytes('n4.tif', ['-size', '256x256', 'xc:', '+noise', 'Random', '-monochrome', '-compress', 'Group4', 'TIFF:']);
  const rle = readFileSync(all.find((k) => k.name === 'rle8.bmp').path);
  const bmp24 = readFileSync(all.find((k) => k.name === 'topdown24.bmp').path);
  // Garbage in the middle of the data each decoder reads.
  const spoil = (b, from, to) => { const c = Buffer.from(b); for (let i = from; i < to; i++) c[i] = (i * 151) & 255; return c; };
  const g4Data = g4.readUInt32LE(4) > 8 ? 8 : g4.length - 2000;
  const corruptJPEG = Buffer.from(jpg);
  corruptJPEG[jpg.indexOf(Buffer.from([0xff, 0xc0])) + 9] = 9;  // nine colour components
  const corruptPNG = Buffer.from(png);
  corruptPNG[16] ^= 0xff;  // the header's width, now failing its CRC
  const corruptBMP = Buffer.from(bmp24);
  corruptBMP.writeUInt16LE(7, 28);  // seven bits per pixel
  const readable = (n) => `"${n}" isn't a readable image (supported: JPG, PNG, GIF, BMP, TIFF, WEBP)`;
  const couldnt = (n) => `couldn't read "${n}": `;
  return [
    ['cut.jpg', cut(jpg, 0.5), couldnt],
    ['bad.jpg', corruptJPEG, readable],
    ['cut.png', cut(png, 0.5), couldnt],
    ['bad.png', corruptPNG, readable],
    ['cut.webp', cut(webp, 0.5), couldnt],
    ['bad.webp', spoil(webp, 40, webp.length - 40), couldnt],
    // ImageMagick and tiffcp write the directory last: cut, no header is left.
    ['cut.tif', cut(lzw, 0.5), readable],
    ['cutbig.tif', cut(bigtiff, 0.5), readable],
    ['cutstrip.tif', cut(greyTIFF(64, 48), 0.5), couldnt],
    // The first pages whole, the last one cut.
    ['cutpage.tif', cut(greyTIFF(64, 48, 4), 0.9), couldnt],
    ['bad.tif', spoil(g4, g4Data + 16, g4Data + 400), couldnt],
    ['cutrle.bmp', cut(rle, 0.7), couldnt],
    ['cut.bmp', cut(bmp24, 0.7), couldnt],
    ['bad.bmp', corruptBMP, readable],
  ];
}

test('cut-off and corrupt files of every format fail by name and save nothing', async () => {
  const saved = readdirSync(s.outDir);
  for (const [name, data, message] of broken) {
    const { status, body } = await upload(s, '/api/images-to-pdf', [[name, data]]);
    assert.equal(status, 400, `${name}: ${JSON.stringify(body)}`);
    assert.ok(body.error.startsWith(message(name)), `${name}: ${body.error}`);
    assert.deepEqual(s.leftovers(), [], 'work folder removed');
  }
  assert.deepEqual(readdirSync(s.outDir), saved, 'nothing saved');
});
