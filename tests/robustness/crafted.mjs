// Hostile inputs made on the spot, each a few bytes to a few megabytes:
// PDFs whose structure makes a careless reader loop, recurse, multiply
// pages or inflate without end, and image headers that claim more pixels
// than any machine holds.
import { constants, crc32, deflateRawSync, deflateSync } from 'node:zlib';
import { stream, writePDF } from '../api/pdf.mjs';

// Objects 1 to 5 of every crafted PDF: catalog, root page node, font, the
// page's text and the page, which hangs below parent.
function skeleton(kids, count, parent = 2, extra = '') {
  return [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${kids}] /Count ${count} >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    stream('<<', 'BT /F1 24 Tf 30 150 Td (crafted) Tj ET'),
    `<< /Type /Page /Parent ${parent} 0 R /MediaBox [0 0 300 300] /Contents 4 0 R ` +
      `/Resources << /Font << /F1 3 0 R >> >>${extra} >>`,
  ];
}

const refs = (id, n) => Array(n).fill(`${id} 0 R`).join(' ');

// A node below the root lists the root among its kids.
export function pageTreeLoop() {
  const objs = skeleton('5 0 R 6 0 R', 2);
  objs.push('<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>');
  return writePDF(objs, 1);
}

// The root says it holds a million pages and has one.
export function claimedPages(count = 1000000) {
  return writePDF(skeleton('5 0 R', count), 1);
}

// One page listed times times by the root.
export function repeatedPage(times) {
  return writePDF(skeleton(refs(5, times), times), 1);
}

// A node of fanout pages listed fanout times: fanout² pages in a file of a
// few kilobytes.
export function sharedSubtree(fanout = 1000) {
  const objs = skeleton(refs(6, fanout), fanout * fanout, 6);
  objs.push(`<< /Type /Pages /Parent 2 0 R /Kids [${refs(5, fanout)}] /Count ${fanout} >>`);
  return writePDF(objs, 1);
}

// The page hangs depth levels below the root, one node per level.
export function deepPageTree(depth = 50000) {
  const objs = skeleton('6 0 R', 1, 5 + depth);
  for (let level = 1; level <= depth; level++) {
    const kid = level === depth ? 5 : 6 + level;
    objs.push(`<< /Type /Pages /Parent ${level === 1 ? 2 : 4 + level} 0 R /Kids [${kid} 0 R] /Count 1 >>`);
  }
  return writePDF(objs, 1);
}

// The page carries an array nested depth levels deep.
export function deepArrays(depth = 100000) {
  return writePDF(skeleton('5 0 R', 1, 2, ` /Deep ${'['.repeat(depth)}${']'.repeat(depth)}`), 1);
}

// zlib's checksum of count bytes that all hold value.
function adler32Of(value, count) {
  const n = BigInt(count), c = BigInt(value), m = 65521n;
  const a = (1n + n * c) % m;
  const b = (n + c * ((n * (n + 1n)) / 2n)) % m;
  return Number((b << 16n) | a);
}

// A zlib stream that inflates to count blanks (a whole number of MiB):
// one fully flushed MiB repeats, since each flush starts afresh.
function blanksDeflated(count) {
  const mib = 1 << 20;
  const block = deflateRawSync(Buffer.alloc(mib, ' '), { level: 9, finishFlush: constants.Z_FULL_FLUSH });
  const tail = Buffer.alloc(6);
  tail.writeUInt16BE(0x0300);
  tail.writeUInt32BE(adler32Of(0x20, count), 2);
  return Buffer.concat([Buffer.from([0x78, 0xda]), ...Array(count / mib).fill(block), tail]);
}

// The page's text is 1 GiB of blanks, Flate-compressed to about 1 MB.
export function flateBomb(count = 1 << 30) {
  const objs = skeleton('5 0 R', 1);
  objs[3] = stream('<< /Filter /FlateDecode', blanksDeflated(count));
  return writePDF(objs, 1);
}

// The page draws an image whose dictionary claims width × height RGB
// pixels and whose data holds a few rows.
export function hugeImage(width = 100000, height = 100000) {
  const objs = skeleton('5 0 R', 1);
  objs[3] = stream('<<', 'q 300 0 0 300 0 0 cm /Im Do Q');
  objs[4] = objs[4].replace('/Font << /F1 3 0 R >>', '/XObject << /Im 6 0 R >>');
  objs.push(stream(`<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB ` +
    '/BitsPerComponent 8 /Filter /FlateDecode', deflateSync(Buffer.alloc(3 * width * 4))));
  return writePDF(objs, 1);
}

// A black RGB PNG of width × height pixels whose data holds only its
// first rows: all of them unless told.
export function png(width, height, rows = height) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.alloc((3 * width + 1) * rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A one-page PDF whose page has /Rotate angle.
export function rotatedPage(angle) {
  return writePDF(skeleton('5 0 R', 1, 2, ` /Rotate ${angle}`), 1);
}

// An RLE8 BMP of width × height pixels whose data ends the bitmap at once:
// every pixel is skipped, so the file is its headers and palette alone.
export function rleBMP(width, height) {
  const head = Buffer.alloc(54 + 1024);
  head.write('BM', 0, 'latin1');
  head.writeUInt32LE(head.length + 2, 2);
  head.writeUInt32LE(head.length, 10);
  head.writeUInt32LE(40, 14);
  head.writeInt32LE(width, 18);
  head.writeInt32LE(height, 22);
  head.writeUInt16LE(1, 26);
  head.writeUInt16LE(8, 28);
  head.writeUInt32LE(1, 30);
  return Buffer.concat([head, Buffer.from([0, 1])]);
}

// A TIFF of count pages of one gray pixel, which all share the same byte:
// about 100 bytes a page.
export function manyPageTIFF(count) {
  const entries = [[256, 1], [257, 1], [258, 8], [259, 1], [262, 1], [273, 8], [278, 1], [279, 1]];
  const ifd = 2 + 12 * entries.length + 4;
  const out = Buffer.alloc(10 + ifd * count);
  out.write('II', 0, 'latin1');
  out.writeUInt16LE(42, 2);
  out.writeUInt32LE(10, 4);
  out[8] = 0x80;
  for (let p = 0; p < count; p++) {
    let at = 10 + p * ifd;
    out.writeUInt16LE(entries.length, at);
    at += 2;
    for (const [tag, value] of entries) {
      out.writeUInt16LE(tag, at);
      out.writeUInt16LE(4, at + 2);
      out.writeUInt32LE(1, at + 4);
      out.writeUInt32LE(value, at + 8);
      at += 12;
    }
    out.writeUInt32LE(p + 1 < count ? at + 4 : 0, at);
  }
  return out;
}
