// Readers that are not ours, for judging the PDFs the server writes, and a
// form builder for conversion requests.
import { execFileSync, spawnSync } from 'node:child_process';
import assert from 'node:assert/strict';

export function pdfinfo(path) {
  const out = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  return Object.fromEntries(out.split('\n').filter((l) => l.includes(':'))
    .map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1).trim()]));
}

export function pdftotext(path) {
  return execFileSync('pdftotext', ['-enc', 'UTF-8', path, '-'], { encoding: 'utf8' });
}

// Rows of pdffonts below its header.
export function pdffonts(path) {
  return execFileSync('pdffonts', [path], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean);
}

// qpdf --check and pdfinfo both accept the file.
export function assertSoundPDF(path) {
  const q = spawnSync('qpdf', ['--check', path], { encoding: 'utf8' });
  assert.equal(q.status, 0, `qpdf --check ${path}: ${q.stdout}${q.stderr}`);
  assert.ok(Number(pdfinfo(path).Pages) >= 1, path);
}

// A multipart form: files as [name, content] pairs, then plain fields.
export function form(files, fields = {}) {
  const f = new FormData();
  for (const [name, content] of files) f.append('files', new Blob([content]), name);
  for (const [k, v] of Object.entries(fields)) f.append(k, v);
  return f;
}
