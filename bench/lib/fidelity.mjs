// How faithful a rewritten PDF is to its input: the PSNR of its pages
// rendered by poppler at 100 dpi against the input's, over every sample of
// every page. A reader sees pages at about that size, so detail dropped
// below it counts for little and blur or blocks above it count in full.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';

const dpi = 100;

// The samples of each page of path as 8-bit RGB, rendered into a folder of
// its own under work, removed again.
function pagesOf(path, work) {
  const dir = mkdtempSync(join(work, 'render-'));
  try {
    const r = spawnSync('pdftoppm', ['-r', String(dpi), path, join(dir, 'p')], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`pdftoppm ${path}: ${r.stderr.trim().slice(0, 300)}`);
    return readdirSync(dir).sort().map((f) => ppmSamples(readFileSync(join(dir, f))));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A binary PPM's size and samples.
function ppmSamples(ppm) {
  const head = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString('latin1'));
  if (!head) throw new Error('pdftoppm wrote no binary PPM');
  return { w: Number(head[1]), h: Number(head[2]), data: ppm.subarray(head[0].length) };
}

// A judge of outputs against one input, whose pages are rendered once:
// psnr(output) in dB, Infinity for identical renderings.
export function fidelity(input, work) {
  const want = pagesOf(input, work);
  return {
    psnr(output) {
      const got = pagesOf(output, work);
      if (got.length !== want.length) throw new Error(`${got.length} pages rendered, expected ${want.length}`);
      let sum = 0, n = 0;
      got.forEach((page, p) => {
        const ref = want[p];
        if (page.w !== ref.w || page.h !== ref.h) throw new Error(`page ${p + 1} renders ${page.w}×${page.h}, expected ${ref.w}×${ref.h}`);
        for (let i = 0; i < ref.data.length; i++) {
          const d = page.data[i] - ref.data[i];
          sum += d * d;
        }
        n += ref.data.length;
      });
      return sum === 0 ? Infinity : 10 * Math.log10((255 * 255 * n) / sum);
    },
  };
}
