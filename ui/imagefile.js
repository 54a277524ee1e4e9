// Image files of rendered pages. Both carry the resolution, so that other
// programs place them at their real size: a pHYs chunk (pixels per metre)
// in a PNG, the density (dots per inch) in a JPEG's JFIF header.

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(parts) {
  let c = 0xffffffff;
  for (const bytes of parts) for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const word = (n) => {
  const b = new Uint8Array(4);
  new DataView(b.buffer).setUint32(0, n);
  return b;
};

// One PNG chunk, as parts of a Blob.
function chunk(type, data) {
  const name = Uint8Array.from(type, (c) => c.charCodeAt(0));
  return [word(data.length), name, data, word(crc32([name, data]))];
}

// Row f of a PNG filter (None, Sub, Up, Average, Paeth) into `to`, from
// the row and the one above it; the sum of the output's magnitudes, or
// more than `limit` once it passes it.
function filterRow(f, row, above, to, limit) {
  const n = row.length;
  let sum = 0;
  for (let x = 0; x < n && sum <= limit; x++) {
    const a = x >= 3 ? row[x - 3] : 0;
    const b = above[x];
    let v;
    if (f === 0) v = row[x];
    else if (f === 1) v = row[x] - a;
    else if (f === 2) v = row[x] - b;
    else if (f === 3) v = row[x] - ((a + b) >> 1);
    else {
      const c = x >= 3 ? above[x - 3] : 0;
      const pa = Math.abs(b - c);
      const pb = Math.abs(a - c);
      const pc = Math.abs(a + b - 2 * c);
      v = row[x] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
    }
    v &= 0xff;
    to[x] = v;
    sum += v < 128 ? v : 256 - v;
  }
  return sum;
}

const FILTERS = 5;

// Rows read from the canvas at a time: memory stays small on huge pages.
const BAND = 64;

// The canvas as an opaque 8-bit RGB PNG. Each row takes the filter whose
// output has the smallest sum of magnitudes, as libpng chooses, and the
// rows are deflated as they come, one IDAT chunk per compressed piece.
export async function pngOf(ctx, width, height, dpi) {
  const stride = width * 3;
  const deflate = new CompressionStream('deflate');
  const writer = deflate.writable.getWriter();
  const idat = [];
  const reading = (async () => {
    const reader = deflate.readable.getReader();
    for (let r = await reader.read(); !r.done; r = await reader.read()) idat.push(...chunk('IDAT', r.value));
  })();
  let above = new Uint8Array(stride);
  let row = new Uint8Array(stride);
  const tried = Array.from({ length: FILTERS }, () => new Uint8Array(stride));
  for (let y0 = 0; y0 < height; y0 += BAND) {
    const rows = Math.min(BAND, height - y0);
    const rgba = ctx.getImageData(0, y0, width, rows).data;
    const out = new Uint8Array((stride + 1) * rows);
    for (let r = 0; r < rows; r++) {
      for (let x = 0, i = r * width * 4; x < stride; x += 3, i += 4) {
        row[x] = rgba[i];
        row[x + 1] = rgba[i + 1];
        row[x + 2] = rgba[i + 2];
      }
      let best = 0;
      let bestSum = Infinity;
      for (let f = 0; f < FILTERS; f++) {
        const sum = filterRow(f, row, above, tried[f], bestSum);
        if (sum < bestSum) {
          best = f;
          bestSum = sum;
        }
      }
      out[r * (stride + 1)] = best;
      out.set(tried[best], r * (stride + 1) + 1);
      [above, row] = [row, above];
    }
    await writer.write(out);
  }
  await writer.close();
  await reading;
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 2, 0, 0, 0], 8);
  const perMetre = Math.round(dpi / 0.0254);
  const phys = new Uint8Array([...word(perMetre), ...word(perMetre), 1]);
  const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return new Blob([signature, ...chunk('IHDR', header), ...chunk('pHYs', phys), ...idat, ...chunk('IEND', new Uint8Array())], { type: 'image/png' });
}

// SOI, then the APP0 marker, length, "JFIF\0", version, units, X and Y density.
const JFIF_HEAD = 18;

// The browser's JPEG with its density set; only the head is read.
export async function jpegWithDpi(blob, dpi) {
  const head = new Uint8Array(await blob.slice(0, JFIF_HEAD).arrayBuffer());
  const jfif = head[2] === 0xff && head[3] === 0xe0 && String.fromCharCode(...head.subarray(6, 10)) === 'JFIF';
  if (!jfif) return blob;
  const view = new DataView(head.buffer);
  head[13] = 1;
  view.setUint16(14, Math.round(dpi));
  view.setUint16(16, Math.round(dpi));
  return new Blob([head, blob.slice(JFIF_HEAD)], { type: blob.type });
}
