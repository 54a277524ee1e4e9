// Office documents made on the spot: flat OpenDocument files written here,
// turned into .docx, .xlsx, .pptx or .odt by the office suite itself. The
// suite runs without network (where the system allows a namespace of its
// own), so that a linked resource in a fixture is never fetched while the
// fixture is made.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ns = [
  'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"',
  'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"',
  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"',
  'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"',
  'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"',
  'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"',
  'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"',
  'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"',
  'xmlns:xlink="http://www.w3.org/1999/xlink"',
  'xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"',
  'xmlns:ooo="http://openoffice.org/2004/office"',
  'xmlns:dom="http://www.w3.org/2001/xml-events"',
].join(' ');

const esc = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function flat(kind, body, head = '') {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<office:document ${ns} office:version="1.3" ` +
    `office:mimetype="application/vnd.oasis.opendocument.${kind}">${head}<office:body>${body}</office:body></office:document>`;
}

// A text document: each page a list of paragraphs; scripts goes in
// front of the styles (macros), xml is added to the first page as is.
export function textDoc(pages, { scripts = '', xml = '' } = {}) {
  const styles = '<office:automatic-styles><style:style style:name="Next" style:family="paragraph">' +
    '<style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>';
  const paras = pages.map((lines, p) => lines.map((l, i) =>
    `<text:p${p > 0 && i === 0 ? ' text:style-name="Next"' : ''}>${esc(l)}</text:p>`).join('')).join('');
  return flat('text', `<office:text>${paras}${xml}</office:text>`, scripts + styles);
}

// A spreadsheet: sheets as {name, rows: [[cell, ...], ...]}.
export function sheetDoc(sheets) {
  const tables = sheets.map((s) => `<table:table table:name="${esc(s.name)}">` + s.rows.map((r) =>
    '<table:table-row>' + r.map((c) =>
      `<table:table-cell office:value-type="string"><text:p>${esc(c)}</text:p></table:table-cell>`).join('') +
    '</table:table-row>').join('') + '</table:table>').join('');
  return flat('spreadsheet', `<office:spreadsheet>${tables}</office:spreadsheet>`);
}

// A presentation, one slide with one line of text per entry.
export function slideDoc(slides) {
  const pages = slides.map((t, i) => `<draw:page draw:name="s${i + 1}">` +
    '<draw:frame svg:x="2cm" svg:y="3cm" svg:width="22cm" svg:height="4cm"><draw:text-box>' +
    `<text:p>${esc(t)}</text:p></draw:text-box></draw:frame></draw:page>`).join('');
  return flat('presentation', `<office:presentation>${pages}</office:presentation>`);
}

// A Basic macro run when the document loads, writing marker.
export function autoRunMacro(marker) {
  return '<office:scripts><office:script script:language="ooo:Basic"><ooo:libraries>' +
    '<ooo:library-embedded ooo:name="Standard"><ooo:module ooo:name="Module1"><ooo:source-code>' +
    esc(`Sub Main\n  n = FreeFile\n  Open "${marker}" For Output As #n\n  Print #n, "ran"\n  Close #n\nEnd Sub\n`) +
    '</ooo:source-code></ooo:module></ooo:library-embedded></ooo:libraries></office:script>' +
    '<office:event-listeners><script:event-listener script:language="ooo:script" script:event-name="dom:load" ' +
    'xlink:href="vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=document" ' +
    'xlink:type="simple"/></office:event-listeners></office:scripts>';
}

// An image shown from url, not stored in the document.
export function linkedImage(url) {
  return '<text:p><draw:frame draw:name="linked" text:anchor-type="as-char" svg:width="2cm" svg:height="2cm">' +
    `<draw:image xlink:href="${esc(url)}" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/>` +
    '</draw:frame></text:p>';
}

const isolated = spawnSync('unshare', ['-rn', 'true']).status === 0;

// Converts flat documents ({name: xml}, names with their flat extension)
// to format (a --convert-to argument); returns {name: bytes} under the
// new extension.
export function convertFlat(docs, format) {
  const dir = mkdtempSync(join(tmpdir(), 'tarvelo-docs-'));
  try {
    const names = Object.keys(docs);
    for (const n of names) writeFileSync(join(dir, n), docs[n]);
    const args = ['--headless', `-env:UserInstallation=file://${dir}/profile`, '--convert-to', format,
      '--outdir', join(dir, 'out'), ...names.map((n) => join(dir, n))];
    execFileSync(isolated ? 'unshare' : 'soffice', isolated ? ['-rn', 'soffice', ...args] : args,
      { stdio: 'ignore', env: { ...process.env, HOME: dir } });
    const ext = format.split(':')[0];
    return Object.fromEntries(names.map((n) => {
      const to = n.replace(/\.[^.]+$/, '.' + ext);
      return [to, readFileSync(join(dir, 'out', to))];
    }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
