// Shared by the API tests: posting uploads as the page does, and judging
// every PDF the server writes with readers that are not ours.
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';

export function run(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 26, ...opts });
}

// Posts files (each {name, data}) under "files" plus plain fields; returns
// the status and the parsed JSON body.
export async function postFiles(s, route, files, fields = {}) {
  const form = new FormData();
  for (const f of files) form.append('files', new Blob([f.data]), f.name);
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  const res = await s.api(route, { method: 'POST', body: form });
  return { status: res.status, body: await res.json() };
}

// qpdf --check, pdfinfo and pdftotext must all accept the file; returns
// the page count and each page's MediaBox size.
export function checkPDF(path) {
  const check = run('qpdf', ['--check', path]);
  assert.match(check, /No syntax or stream encoding errors found/);
  const info = run('pdfinfo', [path]);
  const pages = Number(info.match(/^Pages:\s+(\d+)/m)[1]);
  run('pdftotext', [path, '/dev/null']);
  const boxes = run('pdfinfo', ['-box', '-f', '1', '-l', String(pages), path]);
  const sizes = [...boxes.matchAll(/^Page\s+\d+ MediaBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)/gm)].map((m) => [
    Number(m[3]) - Number(m[1]),
    Number(m[4]) - Number(m[2]),
  ]);
  return { pages, sizes, info };
}
