// Every output of a bench is judged by readers that are not ours: qpdf
// checks its structure and counts its pages, so a fast tool that writes a
// broken or short file doesn't win.
import { spawnSync } from 'node:child_process';
import { statSync } from 'node:fs';

function qpdf(args) {
  const r = spawnSync('qpdf', args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  return { status: r.status, stdout: r.stdout.trim(), out: `${r.stdout}${r.stderr}`.trim() };
}

// qpdf exits with 3 when it read the file with warnings; the count stands.
// password: the one that opens path, when it needs one.
export function pagesOf(path, password) {
  const r = qpdf(['--show-npages', ...opening(password), path]);
  if (r.status !== 0 && r.status !== 3) throw new Error(`qpdf can't count the pages of ${path}: ${r.out.slice(0, 300)}`);
  return Number(r.stdout);
}

const opening = (password) => (password ? [`--password=${password}`] : []);

const sizeOf = (files) => files.reduce((n, f) => n + statSync(f).size, 0);

// files: the PDFs one run wrote; pages: how many pages they must hold in
// all; parts: how many files there must be, when that is known; strict:
// qpdf's warnings fail the check too (for ours; a peer's file that qpdf
// reads with warnings still counts); password: the one that opens them.
export function checkPDFs(files, { pages, parts, strict = true, password } = {}) {
  if (!files.length) throw new Error('no output');
  if (parts !== undefined && files.length !== parts) throw new Error(`${files.length} files, expected ${parts}`);
  let total = 0;
  for (const f of files) {
    const r = qpdf(['--check', ...opening(password), f]);
    if (r.status !== 0 && !(r.status === 3 && !strict)) throw new Error(`qpdf --check: ${r.out.split('\n').slice(-3).join(' ').slice(0, 300)}`);
    total += pagesOf(f, password);
  }
  if (pages !== undefined && total !== pages) throw new Error(`${total} pages, expected ${pages}`);
  return sizeOf(files);
}
