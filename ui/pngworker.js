// The worker that turns rendered pages into PNG files (imagefile.js hands
// them over): each page comes as a bitmap, read band by band through a
// small canvas, and goes back as the file.

import { BAND, pngOf } from './imagefile.js';

self.onmessage = async ({ data: { id, bitmap, dpi } }) => {
  try {
    const { width, height } = bitmap;
    const band = new OffscreenCanvas(width, Math.min(BAND, height));
    const ctx = band.getContext('2d', { alpha: false, willReadFrequently: true });
    const readRows = (y, n) => {
      ctx.drawImage(bitmap, 0, y, width, n, 0, 0, width, n);
      return ctx.getImageData(0, 0, width, n).data;
    };
    self.postMessage({ id, blob: await pngOf(readRows, width, height, dpi) });
  } catch (e) {
    self.postMessage({ id, error: e?.message || String(e) });
  } finally {
    bitmap.close();
  }
};
