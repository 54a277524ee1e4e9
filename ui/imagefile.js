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

// A filtered byte's size as a signed one: what the filter choice adds up.
const MAGNITUDE = Uint8Array.from({ length: 256 }, (_, v) => (v < 128 ? v : 256 - v));

// The Paeth predictor of a byte from its left (a), upper (b) and upper-left
// (c) neighbours.
function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

const NONE = 0;
const SUB = 1;
const UP = 2;
const AVERAGE = 3;
const PAETH = 4;

// The PNG filter (None, Sub, Up, Average, Paeth) whose output for the row
// has the smallest sum of magnitudes, as libpng chooses. A row equal to the
// one above, such as blank paper, is all zeros under Up.
function bestFilter(row, above) {
  const n = row.length;
  let x = 0;
  while (x < n && row[x] === above[x]) x++;
  if (x === n) return UP;
  let none = 0;
  let sub = 0;
  let up = 0;
  let average = 0;
  let predicted = 0;
  for (x = 0; x < n; x++) {
    const r = row[x];
    const a = x >= 3 ? row[x - 3] : 0;
    const b = above[x];
    const c = x >= 3 ? above[x - 3] : 0;
    none += MAGNITUDE[r];
    sub += MAGNITUDE[(r - a) & 0xff];
    up += MAGNITUDE[(r - b) & 0xff];
    average += MAGNITUDE[(r - ((a + b) >> 1)) & 0xff];
    predicted += MAGNITUDE[(r - paeth(a, b, c)) & 0xff];
  }
  const sums = [none, sub, up, average, predicted];
  let best = NONE;
  for (let f = SUB; f <= PAETH; f++) if (sums[f] < sums[best]) best = f;
  return best;
}

// The row under filter f, written into `to` from `at`.
function filterRow(f, row, above, to, at) {
  for (let x = 0; x < row.length; x++) {
    const r = row[x];
    const a = x >= 3 ? row[x - 3] : 0;
    const b = above[x];
    let v = r;
    if (f === SUB) v = r - a;
    else if (f === UP) v = r - b;
    else if (f === AVERAGE) v = r - ((a + b) >> 1);
    else if (f === PAETH) v = r - paeth(a, b, x >= 3 ? above[x - 3] : 0);
    to[at + x] = v;
  }
}

// Rows read at a time: memory stays small on huge pages.
export const BAND = 64;

// An opaque image as an 8-bit RGB PNG; readRows(y, n) gives rows y to
// y + n - 1 as RGBA bytes. Each row takes the filter whose output has the
// smallest sum of magnitudes, and the rows are deflated as they come, one
// IDAT chunk per compressed piece.
export async function pngOf(readRows, width, height, dpi) {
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
  for (let y0 = 0; y0 < height; y0 += BAND) {
    const rows = Math.min(BAND, height - y0);
    const rgba = readRows(y0, rows);
    const out = new Uint8Array((stride + 1) * rows);
    for (let r = 0; r < rows; r++) {
      for (let x = 0, i = r * width * 4; x < stride; x += 3, i += 4) {
        row[x] = rgba[i];
        row[x + 1] = rgba[i + 1];
        row[x + 2] = rgba[i + 2];
      }
      const f = bestFilter(row, above);
      out[r * (stride + 1)] = f;
      filterRow(f, row, above, out, r * (stride + 1) + 1);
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

// PNGs are made in workers of their own (pngworker.js), so that the page
// draws the next page meanwhile: up to ENCODERS of them, each taking its
// images in turn.
export const ENCODERS = 2;
const encoders = [];
let lastId = 0;

function startEncoder() {
  const worker = new Worker(new URL('./pngworker.js', import.meta.url), { type: 'module' });
  const waiting = new Map();
  const encoder = { worker, waiting };
  worker.onmessage = ({ data }) => {
    const { resolve, reject } = waiting.get(data.id);
    waiting.delete(data.id);
    if (data.blob) resolve(data.blob);
    else reject(new Error(data.error));
  };
  // A worker that won't start fails what it was given and goes; the next
  // image starts another.
  worker.onerror = (e) => {
    e.preventDefault();
    for (const { reject } of waiting.values()) reject(new Error("Couldn't start the image encoder."));
    worker.terminate();
    encoders.splice(encoders.indexOf(encoder), 1);
  };
  encoders.push(encoder);
  return encoder;
}

// An idle encoder, else a new one while there is room, else the least busy.
function freeEncoder() {
  const idle = encoders.reduce((a, b) => (b.waiting.size < a.waiting.size ? b : a), encoders[0]);
  if (idle && (!idle.waiting.size || encoders.length >= ENCODERS)) return idle;
  return startEncoder();
}

// The image as a PNG with its resolution; the bitmap goes to the worker,
// which closes it.
export function pngInWorker(bitmap, dpi) {
  const { worker, waiting } = freeEncoder();
  const id = ++lastId;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ id, bitmap, dpi }, [bitmap]);
  });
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
