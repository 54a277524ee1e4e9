// Small PDFs made on the spot, and outside readers (qpdf, poppler) that
// judge the PDFs the server writes.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const scratch = mkdtempSync(join(tmpdir(), 'tarvelo-fixtures-'));
let counter = 0;

function run(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...opts });
}

function stream(dict, data) {
  const body = Buffer.isBuffer(data) ? data : Buffer.from(data, 'latin1');
  return { dict: `${dict} /Length ${body.length}`, data: body };
}

// A PDF with one line of text per page. Options:
//   version      header version, "1.4" when not given
//   outline      titles of top-level bookmarks, the i-th pointing to page i
//   field        { name, value }: a filled text field on the first page
//   dests        { name: pageIndex }: named destinations in the name tree
//   attachment   'good' | 'broken': an embedded file whose stream decodes or not
//   metadata     'broken': a catalog metadata stream that doesn't decode
//   junk         bytes written before the header
export function makePDF(texts, opts = {}) {
  const objs = [];
  const add = (o) => { objs.push(o); return objs.length; };
  const catalog = add(null);
  const pages = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const pageIds = [];
  let fieldId = null;
  if (opts.field) {
    const ap = add(stream('<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 3 0 R >> >>',
      `BT /F1 12 Tf 2 5 Td (${opts.field.value}) Tj ET`));
    fieldId = add(`<< /Type /Annot /Subtype /Widget /FT /Tx /T (${opts.field.name}) /V (${opts.field.value}) ` +
      `/Rect [20 20 220 40] /F 4 /DA (/Helv 12 Tf 0 g) /AP << /N ${ap} 0 R >> >>`);
  }
  for (const [i, t] of texts.entries()) {
    const content = add(stream('<<', `BT /F1 24 Tf 30 150 Td (${t}) Tj ET`));
    const annots = i === 0 && fieldId ? ` /Annots [${fieldId} 0 R]` : '';
    pageIds.push(add(`<< /Type /Page /Parent ${pages} 0 R /MediaBox [0 0 300 300] /Contents ${content} 0 R ` +
      `/Resources << /Font << /F1 ${font} 0 R >> >>${annots} >>`));
  }
  if (fieldId) objs[fieldId - 1] = objs[fieldId - 1].replace('/Type /Annot', `/Type /Annot /P ${pageIds[0]} 0 R`);
  objs[pages - 1] = `<< /Type /Pages /Kids [${pageIds.map((p) => `${p} 0 R`).join(' ')}] /Count ${pageIds.length} >>`;

  let extra = '';
  if (opts.outline) {
    const root = add(null);
    const ids = opts.outline.map(() => add(null));
    ids.forEach((id, i) => {
      const links = (i > 0 ? ` /Prev ${ids[i - 1]} 0 R` : '') + (i < ids.length - 1 ? ` /Next ${ids[i + 1]} 0 R` : '');
      objs[id - 1] = `<< /Title (${opts.outline[i]}) /Parent ${root} 0 R /Dest [${pageIds[i]} 0 R /Fit]${links} >>`;
    });
    objs[root - 1] = `<< /Type /Outlines /First ${ids[0]} 0 R /Last ${ids.at(-1)} 0 R /Count ${ids.length} >>`;
    extra += ` /Outlines ${root} 0 R`;
  }
  const names = [];
  if (opts.dests) {
    const entries = Object.entries(opts.dests).sort().map(([n, p]) => `(${n}) [${pageIds[p]} 0 R /Fit]`);
    names.push(`/Dests << /Names [${entries.join(' ')}] >>`);
  }
  if (opts.attachment) {
    const data = opts.attachment === 'broken' ? Buffer.from('this is not deflate data') : deflateSync('hello');
    const file = add(stream('<< /Type /EmbeddedFile /Filter /FlateDecode', data));
    const spec = add(`<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F ${file} 0 R >> >>`);
    names.push(`/EmbeddedFiles << /Names [(note.txt) ${spec} 0 R] >>`);
  }
  if (names.length) extra += ` /Names << ${names.join(' ')} >>`;
  if (opts.metadata === 'broken') {
    const meta = add(stream('<< /Type /Metadata /Subtype /XML /Filter /FlateDecode', Buffer.from('not deflate')));
    extra += ` /Metadata ${meta} 0 R`;
  }
  if (fieldId) extra += ` /AcroForm << /Fields [${fieldId} 0 R] /DA (/Helv 12 Tf 0 g) ` +
    `/DR << /Font << /Helv ${font} 0 R >> >> >>`;
  objs[catalog - 1] = `<< /Type /Catalog /Pages ${pages} 0 R${extra} >>`;

  const chunks = [Buffer.from(opts.junk || ''), Buffer.from(`%PDF-${opts.version || '1.4'}\n%\xe2\xe3\xcf\xd3\n`, 'latin1')];
  let size = chunks.reduce((n, c) => n + c.length, 0);
  const offsets = [];
  objs.forEach((o, i) => {
    offsets.push(size - (opts.junk || '').length);
    const head = Buffer.from(`${i + 1} 0 obj\n${typeof o === 'string' ? o : o.dict + ' >>\nstream\n'}`, 'latin1');
    const parts = typeof o === 'string' ? [head, Buffer.from('\nendobj\n')]
      : [head, o.data, Buffer.from('\nendstream\nendobj\n')];
    for (const p of parts) { chunks.push(p); size += p.length; }
  });
  const xref = size - (opts.junk || '').length;
  let table = `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) table += `${String(off).padStart(10, '0')} 00000 n \n`;
  table += `trailer\n<< /Size ${objs.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  chunks.push(Buffer.from(table, 'latin1'));
  return Buffer.concat(chunks);
}

export function encrypted(input, user, owner) {
  const n = counter++;
  const from = join(scratch, `in-${n}.pdf`), to = join(scratch, `enc-${n}.pdf`);
  writeFileSync(from, input);
  run('qpdf', [from, '--encrypt', user, owner, '256', '--', to]);
  return readFileSync(to);
}

// Outside judges of a written PDF.
export function qpdfCheck(path) {
  return run('qpdf', ['--check', path]);
}

export function pageCount(path) {
  return Number(/^Pages:\s+(\d+)/m.exec(run('pdfinfo', [path]))[1]);
}

export function pdfinfo(path) {
  return run('pdfinfo', [path]);
}

// The text of each page, trimmed.
export function pageTexts(path) {
  const n = pageCount(path);
  const out = [];
  for (let i = 1; i <= n; i++) out.push(run('pdftotext', ['-f', String(i), '-l', String(i), path, '-']).trim());
  return out;
}

export function qpdfJSON(path, key) {
  return JSON.parse(run('qpdf', ['--json', `--json-key=${key}`, path]))[key];
}
