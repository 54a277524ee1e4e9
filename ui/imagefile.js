// Stamps a rendered page with its resolution, so that other programs
// place it at its real size: a pHYs chunk (pixels per metre) in a PNG, the
// density (dots per inch) in a JPEG's JFIF header. Only the head of the
// image is read; the rest is passed on as it is.

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The signature and the IHDR chunk, which must come first.
const PNG_HEAD = 8 + 4 + 4 + 13 + 4;
// SOI, then the APP0 marker, length, "JFIF\0", version, units, X and Y density.
const JFIF_HEAD = 18;

function physChunk(dpi) {
  const chunk = new Uint8Array(4 + 4 + 9 + 4);
  const view = new DataView(chunk.buffer);
  const perMetre = Math.round(dpi / 0.0254);
  view.setUint32(0, 9);
  chunk.set([0x70, 0x48, 0x59, 0x73], 4);
  view.setUint32(8, perMetre);
  view.setUint32(12, perMetre);
  chunk[16] = 1;
  view.setUint32(17, crc32(chunk.subarray(4, 17)));
  return chunk;
}

export async function withDpi(blob, dpi) {
  if (blob.type === 'image/png') return new Blob([blob.slice(0, PNG_HEAD), physChunk(dpi), blob.slice(PNG_HEAD)], { type: blob.type });
  const head = new Uint8Array(await blob.slice(0, JFIF_HEAD).arrayBuffer());
  const jfif = head[2] === 0xff && head[3] === 0xe0 && String.fromCharCode(...head.subarray(6, 10)) === 'JFIF';
  if (!jfif) return blob;
  const view = new DataView(head.buffer);
  head[13] = 1;
  view.setUint16(14, Math.round(dpi));
  view.setUint16(16, Math.round(dpi));
  return new Blob([head, blob.slice(JFIF_HEAD)], { type: blob.type });
}
