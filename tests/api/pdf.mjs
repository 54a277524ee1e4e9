// Small PDFs made on the spot, and outside readers (qpdf, poppler) that
// judge the PDFs the server writes.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const scratch = mkdtempSync(join(tmpdir(), 'tarvelo-fixtures-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
let counter = 0;

// Output up to 64 MiB: qpdf --check of a file with many pages is long.
export function run(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20, ...opts });
}

// A stream object for writePDF: dict is its dictionary without the closing
// ">>", which the /Length entry goes before.
export function stream(dict, data) {
  const body = Buffer.isBuffer(data) ? data : Buffer.from(data, 'latin1');
  return { dict: `${dict} /Length ${body.length}`, data: body };
}

// A PDF with one line of text per page. Options:
//   version      header version, "1.4" when not given
//   outline      top-level bookmarks: a title, the i-th pointing to page i, or
//                { title, page (index), kids: [bookmarks below it] }
//   field        { name, value }: a filled text field on the first page
//   dests        { name: pageIndex }: named destinations in the name tree
//   attachment   'good' | 'broken': an embedded file whose stream decodes or not
//   metadata     'broken': a catalog metadata stream that doesn't decode
//   junk         bytes written before the header
//   compress     page contents Flate-compressed, as most producers write them
//   image        JPEG bytes drawn on the first page
//   noise        bytes of a grey image that each page draws (noise, so that it doesn't shrink)
//   sameImage    every page draws its own copy of one noise image
//   oneImage     every page draws the same noise image object
//   shared       one resource dictionary lists every page's noise image
//   rotate       /Rotate of the page tree, inherited by every page
//   font         path of a TrueType file embedded as the text's font
//   labels       { pageIndex: 'label dictionary entries' }: the catalog's page labels
//   mediaBox     every page's MediaBox, "0 0 300 300" when not given
//   pageEntries  { pageIndex: 'page dictionary entries' }: more of a page's own entries ("/Rotate 90")
export function makePDF(texts, opts = {}) {
  const objs = [];
  const add = (o) => { objs.push(o); return objs.length; };
  const catalog = add(null);
  const pages = add(null);
  const font = add(opts.font ? null : '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  if (opts.font) {
    const ttf = readFileSync(opts.font);
    const file = add(stream(`<< /Filter /FlateDecode /Length1 ${ttf.length}`, deflateSync(ttf)));
    const desc = add(`<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [0 -250 1000 1000] ` +
      `/ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /FontFile2 ${file} 0 R >>`);
    objs[font - 1] = `<< /Type /Font /Subtype /TrueType /BaseFont /Embedded /FirstChar 32 /LastChar 126 ` +
      `/Widths [${Array(95).fill(600).join(' ')}] /Encoding /WinAnsiEncoding /FontDescriptor ${desc} 0 R >>`;
  }
  const pageIds = [];
  const one = opts.noise && opts.oneImage ? add(noiseImage(opts.noise, 0)) : null;
  const noises = opts.noise ? texts.map((_, i) => one ?? add(noiseImage(opts.noise, opts.sameImage ? 0 : i))) : [];
  const shared = opts.shared
    ? add(`<< /Font << /F1 ${font} 0 R >> /XObject << ${noises.map((id, i) => `/Im${i} ${id} 0 R`).join(' ')} >> >>`)
    : null;
  let fieldId = null;
  if (opts.field) {
    const ap = add(stream('<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 3 0 R >> >>',
      `BT /F1 12 Tf 2 5 Td (${opts.field.value}) Tj ET`));
    fieldId = add(`<< /Type /Annot /Subtype /Widget /FT /Tx /T (${opts.field.name}) /V (${opts.field.value}) ` +
      `/Rect [20 20 220 40] /F 4 /DA (/Helv 12 Tf 0 g) /AP << /N ${ap} 0 R >> >>`);
  }
  const image = opts.image && add(stream('<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB ' +
    '/BitsPerComponent 8 /Filter /DCTDecode', opts.image));
  for (const [i, t] of texts.entries()) {
    const draw = (i === 0 && image ? 'q 50 0 0 50 200 200 cm /Im Do Q ' : '') +
      (opts.noise ? `q 100 0 0 100 30 30 cm /Im${i} Do Q ` : '');
    const text = `${draw}BT /F1 24 Tf 30 150 Td (${t}) Tj ET`;
    const content = add(opts.compress ? stream('<< /Filter /FlateDecode', deflateSync(text)) : stream('<<', text));
    const annots = i === 0 && fieldId ? ` /Annots [${fieldId} 0 R]` : '';
    const xobjects = (i === 0 && image ? ` /Im ${image} 0 R` : '') + (opts.noise ? ` /Im${i} ${noises[i]} 0 R` : '');
    const resources = shared ? `${shared} 0 R`
      : `<< /Font << /F1 ${font} 0 R >>${xobjects ? ` /XObject <<${xobjects} >>` : ''} >>`;
    const entries = opts.pageEntries?.[i] ? ` ${opts.pageEntries[i]}` : '';
    pageIds.push(add(`<< /Type /Page /Parent ${pages} 0 R /MediaBox [${opts.mediaBox ?? '0 0 300 300'}] ` +
      `/Contents ${content} 0 R /Resources ${resources}${annots}${entries} >>`));
  }
  if (fieldId) objs[fieldId - 1] = objs[fieldId - 1].replace('/Type /Annot', `/Type /Annot /P ${pageIds[0]} 0 R`);
  const rotate = opts.rotate ? ` /Rotate ${opts.rotate}` : '';
  objs[pages - 1] = `<< /Type /Pages /Kids [${pageIds.map((p) => `${p} 0 R`).join(' ')}] /Count ${pageIds.length}${rotate} >>`;

  let extra = '';
  if (opts.outline) {
    // Items under parent; returns how many show when all are open.
    const hang = (items, parent) => {
      const ids = items.map(() => add(null));
      let shown = ids.length;
      ids.forEach((id, i) => {
        const item = typeof items[i] === 'string' ? { title: items[i], page: i } : items[i];
        const links = (i > 0 ? ` /Prev ${ids[i - 1]} 0 R` : '') + (i < ids.length - 1 ? ` /Next ${ids[i + 1]} 0 R` : '');
        let kids = '';
        if (item.kids?.length) {
          const [first, last, n] = hang(item.kids, id);
          shown += n;
          kids = ` /First ${first} 0 R /Last ${last} 0 R /Count ${n}`;
        }
        objs[id - 1] = `<< /Title (${item.title}) /Parent ${parent} 0 R /Dest [${pageIds[item.page]} 0 R /Fit]${links}${kids} >>`;
      });
      return [ids[0], ids.at(-1), shown];
    };
    const root = add(null);
    const [first, last, n] = hang(opts.outline, root);
    objs[root - 1] = `<< /Type /Outlines /First ${first} 0 R /Last ${last} 0 R /Count ${n} >>`;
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
    const filespec = add(`<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F ${file} 0 R >> >>`);
    names.push(`/EmbeddedFiles << /Names [(note.txt) ${filespec} 0 R] >>`);
  }
  if (names.length) extra += ` /Names << ${names.join(' ')} >>`;
  if (opts.labels) {
    extra += ` /PageLabels << /Nums [${Object.entries(opts.labels).map(([i, l]) => `${i} << ${l} >>`).join(' ')}] >>`;
  }
  if (opts.metadata === 'broken') {
    const meta = add(stream('<< /Type /Metadata /Subtype /XML /Filter /FlateDecode', Buffer.from('not deflate')));
    extra += ` /Metadata ${meta} 0 R`;
  }
  if (fieldId) extra += ` /AcroForm << /Fields [${fieldId} 0 R] /DA (/Helv 12 Tf 0 g) ` +
    `/DR << /Font << /Helv ${font} 0 R >> >> >>`;
  objs[catalog - 1] = `<< /Type /Catalog /Pages ${pages} 0 R${extra} >>`;

  return writePDF(objs, catalog, opts);
}

// The bytes of a PDF file with a correct cross-reference table: objs[i] is
// object i + 1, either a string or a stream made by stream(); root is the
// catalog's number. Options: version (header, "1.4" when not given) and junk
// (bytes before the header, which offsets don't count).
export function writePDF(objs, root, opts = {}) {
  const junk = opts.junk || '';
  const chunks = [Buffer.from(junk), Buffer.from(`%PDF-${opts.version || '1.4'}\n%\xe2\xe3\xcf\xd3\n`, 'latin1')];
  let size = chunks.reduce((n, c) => n + c.length, 0);
  const offsets = [];
  objs.forEach((o, i) => {
    offsets.push(size - junk.length);
    const head = Buffer.from(`${i + 1} 0 obj\n${typeof o === 'string' ? o : o.dict + ' >>\nstream\n'}`, 'latin1');
    const parts = typeof o === 'string' ? [head, Buffer.from('\nendobj\n')]
      : [head, o.data, Buffer.from('\nendstream\nendobj\n')];
    for (const p of parts) { chunks.push(p); size += p.length; }
  });
  const xref = size - junk.length;
  let table = `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) table += `${String(off).padStart(10, '0')} 00000 n \n`;
  table += `trailer\n<< /Size ${objs.length + 1} /Root ${root} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  chunks.push(Buffer.from(table, 'latin1'));
  return Buffer.concat(chunks);
}

// A grey image of noise: the same bytes for the same which. Hashes, not a
// simple generator, so that no compressor finds anything to take out.
function noiseImage(bytes, which) {
  const data = Buffer.alloc(bytes);
  for (let at = 0, block = 0; at < bytes; block++) {
    at += createHash('sha256').update(`${which}:${block}`).digest().copy(data, at);
  }
  return stream(`<< /Type /XObject /Subtype /Image /Width ${bytes} /Height 1 /ColorSpace /DeviceGray ` +
    '/BitsPerComponent 8', data);
}

// input encrypted by qpdf: AES-256 unless bits ('40', '128') and options
// (['--use-aes=y', '--print=none', ...]) say otherwise.
export function encrypted(input, user, owner, bits = '256', options = []) {
  const n = counter++;
  const from = join(scratch, `in-${n}.pdf`), to = join(scratch, `enc-${n}.pdf`);
  writeFileSync(from, input);
  run('qpdf', ['--allow-weak-crypto', from, '--encrypt', user, owner, bits, ...options, '--', to]);
  return readFileSync(to);
}

// Outside judges of a written PDF.
export function qpdfCheck(path) {
  return run('qpdf', ['--check', path]);
}

export function pageCount(path) {
  return Number(/^Pages:\s+(\d+)/m.exec(run('pdfinfo', [path]))[1]);
}

// Each page's MediaBox as [width, height].
export function pageSizes(path) {
  const boxes = run('pdfinfo', ['-box', '-f', '1', '-l', String(pageCount(path)), path]);
  return [...boxes.matchAll(/^Page\s+\d+ MediaBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)/gm)].map((m) => [
    Number(m[3]) - Number(m[1]),
    Number(m[4]) - Number(m[2]),
  ]);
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

// The page's own /Rotate entry for each page (0 when it has none).
export function ownRotations(path) {
  const json = JSON.parse(run('qpdf', ['--json', '--json-key=pages', '--json-key=qpdf', path]));
  const objects = json.qpdf[1];
  return json.pages.map((p) => objects[`obj:${p.object}`].value['/Rotate'] ?? 0);
}

// Lines of pdfimages -list after its header: one per image drawn.
export function imageList(path) {
  return run('pdfimages', ['-list', path]).trim().split('\n').slice(2);
}


// pdfinfo's fields by name.
export function pdfinfoFields(path) {
  return Object.fromEntries(pdfinfo(path).split('\n').filter((l) => l.includes(':'))
    .map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1).trim()]));
}

export function pdftotext(path) {
  return run('pdftotext', ['-enc', 'UTF-8', path, '-']);
}

// Rows of pdffonts below its header.
export function pdffonts(path) {
  return run('pdffonts', [path]).split('\n').slice(2).filter(Boolean);
}

// qpdf --check (which throws on a fault) and pdfinfo both accept the file.
export function assertSoundPDF(path) {
  qpdfCheck(path);
  if (!(pageCount(path) >= 1)) throw new Error(`${path} has no pages`);
}


// Pages each drawing a grainy grey photo of 600 × 600 pixels one inch wide
// (600 pixels per inch, stored with Flate), each photo its own, with
// "page N" written under it.
export function photoPDF(pages = 1) {
  const side = 600;
  const objs = ['<< /Type /Catalog /Pages 2 0 R >>', null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  for (let n = 1; n <= pages; n++) {
    const px = Buffer.alloc(side * side);
    let seed = 7 * n;
    for (let i = 0; i < px.length; i++) {
      seed = (seed * 48271) % 2147483647;
      px[i] = Math.min(255, ((i % side) + Math.floor(i / side)) / 5 + (seed % 17));
    }
    const image = objs.push(stream(`<< /Type /XObject /Subtype /Image /Width ${side} /Height ${side} /ColorSpace /DeviceGray ` +
      '/BitsPerComponent 8 /Filter /FlateDecode', deflateSync(px)));
    const content = objs.push(stream('<<', `q 72 0 0 72 30 100 cm /Im0 Do Q BT /F1 24 Tf 30 30 Td (page ${n}) Tj ET`));
    kids.push(objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents ${content} 0 R ` +
      `/Resources << /Font << /F1 3 0 R >> /XObject << /Im0 ${image} 0 R >> >> >>`));
  }
  objs[1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${pages} >>`;
  return writePDF(objs, 1);
}

// Each page as a reader shows it, cropped and turned: its size and its
// words with their boxes (y from the top), as pdftotext -bbox finds them.
export function pageWords(path) {
  const html = run('pdftotext', ['-bbox', '-cropbox', '-enc', 'UTF-8', path, '-']);
  const turns = [...run('pdfinfo', ['-f', '1', '-l', String(pageCount(path)), path]).matchAll(/^Page\s+\d+ rot:\s+(\d+)/gm)]
    .map((m) => Number(m[1]));
  return [...html.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/g)].map((p, i) => {
    const sideways = turns[i] % 180 !== 0;
    return {
      width: Number(p[sideways ? 2 : 1]),
      height: Number(p[sideways ? 1 : 2]),
      words: [...p[3].matchAll(/<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)<\/word>/g)]
        .map((w) => ({ xMin: Number(w[1]), yMin: Number(w[2]), xMax: Number(w[3]), yMax: Number(w[4]), text: w[5] })),
    };
  });
}
