import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, writePDF, stream, run, assertSoundPDF, pdfinfo, pdftotext, pageWords, qpdfJSON } from './pdf.mjs';

let s;
let dir;
before(async () => {
  s = await startServer();
  dir = join(s.root, 'fixtures');
  mkdirSync(dir);
});
after(async () => { await s.stop(); });
afterEach(() => assert.deepEqual(s.leftovers(), []));

const lines = ['The quick brown fox jumps over', 'the lazy dog near 42 rivers', 'while seven owls watch quietly'];
const words = lines.join(' ').split(' ');

// A page of the lines above set in Helvetica, as text.
function textPDF() {
  const ops = lines.map((l, i) => `BT /F1 16 Tf 30 ${250 - i * 30} Td (${l}) Tj ET`).join('\n');
  return writePDF(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >> >>',
    stream('<<', ops)], 1);
}

let made = 0;
// The text page rendered by pdftoppm (its options) and put into a PDF by
// img2pdf, which stores the picture as it is; imageArgs turn the picture
// first (ImageMagick's options) where given.
function scanPDF(renderArgs, ext, imageArgs = []) {
  const name = join(dir, `scan${made++}`);
  writeFileSync(`${name}.pdf`, textPDF());
  run('pdftoppm', [...renderArgs, '-r', '200', '-singlefile', `${name}.pdf`, name]);
  let picture = `${name}.${ext}`;
  if (imageArgs.length) {
    const turned = `${name}-b.${ext === 'jpg' ? 'jpg' : 'tif'}`;
    run('/usr/bin/convert', [picture, ...imageArgs, turned]);
    picture = turned;
  }
  run('img2pdf', [picture, '-o', `${name}-scan.pdf`]);
  return readFileSync(`${name}-scan.pdf`);
}

const grey = () => scanPDF(['-gray', '-png'], 'png');

// Whether two boxes (xMin, yMin, xMax, yMax) share any area.
const overlap = (a, b) => a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax;

test('scans of each kind come back as their words, in order, where they are drawn', async () => {
  const source = join(dir, 'source.pdf');
  writeFileSync(source, textPDF());
  const drawn = pageWords(source)[0].words;
  const cases = [
    { name: 'grey Flate', input: grey() },
    { name: 'colour JPEG', input: scanPDF(['-jpeg'], 'jpg') },
    { name: 'CCITT G4', input: scanPDF(['-gray', '-png'], 'png', ['-monochrome', '-compress', 'Group4']) },
    { name: 'wrong language', input: grey(), fields: { languages: 'deu' }, loose: true },
    { name: 'two languages', input: grey(), fields: { languages: 'eng+deu' } },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/ocr', [['scan.pdf', c.input]], { outDir: s.outDir, ...c.fields });
    assert.equal(status, 200, c.name + JSON.stringify(body));
    assert.equal(body.note, '1 page made searchable', c.name);
    assert.match(body.files[0], /\/scan - searchable( \(\d+\))?\.pdf$/);
    assertSoundPDF(body.files[0]);
    assert.match(pdfinfo(body.files[0]), /^Pages:\s+1$/m);
    // The scan is kept as it was stored: the layer adds a few KB at most.
    assert.ok(readFileSync(body.files[0]).length < c.input.length + 10240, c.name);
    if (c.loose) continue;
    assert.deepEqual(pdftotext(body.files[0]).split(/\s+/).filter(Boolean), words, c.name);
    const found = pageWords(body.files[0])[0].words;
    assert.deepEqual(found.map((w) => w.text), words, c.name);
    found.forEach((w, i) => assert.ok(overlap(w, drawn[i]), `${c.name}: ${JSON.stringify(w)} misses ${JSON.stringify(drawn[i])}`));
  }
});

test('sideways and upside-down scans are turned upright, their words with them', async () => {
  const source = join(dir, 'upright.pdf');
  writeFileSync(source, textPDF());
  const drawn = pageWords(source)[0].words;
  const cases = [
    { turn: '90', rotation: 270 },
    { turn: '180', rotation: 180 },
    { turn: '270', rotation: 90 },
    { turn: '90', upright: 'false', rotation: 0 },
  ];
  for (const c of cases) {
    const input = scanPDF(['-gray', '-png'], 'png', ['-rotate', c.turn]);
    const fields = { outDir: s.outDir, ...(c.upright && { upright: c.upright }) };
    const { status, body } = await upload(s, '/api/ocr', [['turned.pdf', input]], fields);
    assert.equal(status, 200, JSON.stringify(body));
    const name = JSON.stringify(c);
    assert.equal(body.note, c.rotation ? '1 page made searchable · 1 page turned upright' : '1 page made searchable', name);
    assertSoundPDF(body.files[0]);
    assert.match(pdfinfo(body.files[0]), new RegExp(`^Page rot:\\s+${c.rotation}$`, 'm'), name);
    if (c.rotation === 0) {
      assert.deepEqual(pdftotext(body.files[0]).split(/\s+/).filter(Boolean).sort(), [...words].sort(), name);
      continue;
    }
    const found = pageWords(body.files[0])[0].words;
    assert.deepEqual(found.map((w) => w.text), words, name);
    found.forEach((w, i) => assert.ok(overlap(w, drawn[i]), `${name}: ${JSON.stringify(w)} misses ${JSON.stringify(drawn[i])}`));
  }
});

// The page's content streams, as stored.
function contents(path, page) {
  const objects = qpdfJSON(path, 'qpdf')[1];
  const ref = objects[`obj:${qpdfJSON(path, 'pages')[page].object}`].value['/Contents'];
  return [ref].flat().map((r) => run('qpdf', ['--show-object=' + r.split(' ')[0], '--raw-stream-data', path]));
}

test('pages with text are left as they are; redo replaces an earlier layer only', async () => {
  const mixed = join(dir, 'mixed.pdf');
  const scan = join(dir, 'one.pdf');
  const text = join(dir, 'text.pdf');
  writeFileSync(scan, grey());
  writeFileSync(text, makePDF(['real text']));
  run('qpdf', ['--empty', '--pages', text, scan, '--', mixed]);
  const first = await upload(s, '/api/ocr', [['mixed.pdf', readFileSync(mixed)]], { outDir: s.outDir });
  assert.equal(first.status, 200, JSON.stringify(first.body));
  assert.equal(first.body.note, '1 page made searchable · 1 page already had text');
  const once = first.body.files[0];
  assertSoundPDF(once);
  assert.deepEqual(contents(once, 0), contents(mixed, 0));
  assert.deepEqual(pdftotext(once).split(/\s+/).filter(Boolean), ['real', 'text', ...words]);

  const cases = [
    { redo: 'false', note: '0 pages made searchable · 2 pages already had text' },
    { redo: 'true', note: '1 page made searchable · 1 page already had text' },
  ];
  for (const c of cases) {
    const again = await upload(s, '/api/ocr', [['once.pdf', readFileSync(once)]], { outDir: s.outDir, redo: c.redo });
    assert.equal(again.status, 200, JSON.stringify(again.body));
    assert.equal(again.body.note, c.note);
    assertSoundPDF(again.body.files[0]);
    // The words are there once: an earlier layer is replaced, never doubled.
    assert.deepEqual(pdftotext(again.body.files[0]).split(/\s+/).filter(Boolean), ['real', 'text', ...words], c.redo);
    assert.deepEqual(contents(again.body.files[0], 0), contents(mixed, 0));
  }
});

test('pages without a scan, or with one no reader here decodes, are told', async () => {
  const drawing = writePDF(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>',
    stream('<<', '0 0 1 rg 20 20 100 100 re f')], 1);
  const jpx = writePDF(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>',
    stream('<<', 'q 200 0 0 200 50 50 cm /Im0 Do Q'),
    stream('<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode',
      'not decoded here')], 1);
  const cases = [
    { input: drawing, note: '0 pages made searchable · 1 page had no scanned image' },
    { input: jpx, note: '0 pages made searchable · 1 page had no scanned image · images in JPXDecode can\'t be read yet' },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/ocr', [['plain.pdf', c.input]], { outDir: s.outDir });
    assert.equal(status, 200, JSON.stringify(body));
    assert.equal(body.note, c.note);
    assertSoundPDF(body.files[0]);
  }
});

test('bad languages and bad inputs are refused with nothing saved', async () => {
  const out = join(s.root, 'refused');
  mkdirSync(out);
  const cases = [
    { fields: { languages: 'xyz' }, files: [['a.pdf', grey()]], error: 'the language "xyz" is not installed for text recognition' },
    { fields: { languages: 'eng+' }, files: [['a.pdf', grey()]], error: 'the language "" is not installed for text recognition' },
    { fields: {}, files: [['a.pdf', grey()], ['b.pdf', Buffer.from('not a pdf')]], error: '"b.pdf" isn\'t a PDF (it looks like plain text)' },
    { fields: {}, files: [], error: 'no files received' },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/ocr', c.files, { outDir: out, ...c.fields });
    assert.equal(status, 400, JSON.stringify(body));
    assert.equal(body.error, c.error);
  }
  assert.deepEqual(readdirSync(out), []);
});

test('Images to PDF makes its pages searchable when asked', async () => {
  const page = join(dir, 'photo');
  writeFileSync(`${page}.pdf`, textPDF());
  run('pdftoppm', ['-gray', '-png', '-r', '200', '-singlefile', `${page}.pdf`, page]);
  const png = readFileSync(`${page}.png`);
  const cases = [
    { fields: {}, note: '1 image(s) → 1 PDF', words: [] },
    { fields: { ocr: 'true' }, note: '1 image(s) → 1 PDF · 1 page made searchable', words },
    { fields: { ocr: 'true', languages: 'eng+rus' }, note: '1 image(s) → 1 PDF · 1 page made searchable', words },
  ];
  for (const c of cases) {
    const { status, body } = await upload(s, '/api/images-to-pdf', [['page.png', png]], { outDir: s.outDir, ...c.fields });
    assert.equal(status, 200, JSON.stringify(body));
    assert.equal(body.note, c.note);
    assertSoundPDF(body.files[0]);
    assert.deepEqual(pdftotext(body.files[0]).split(/\s+/).filter(Boolean), c.words, JSON.stringify(c.fields));
  }
  const out = join(s.root, 'refused-images');
  mkdirSync(out);
  const refused = await upload(s, '/api/images-to-pdf', [['page.png', png]], { outDir: out, ocr: 'true', languages: 'klingon' });
  assert.equal(refused.status, 400);
  assert.equal(refused.body.error, 'the language "klingon" is not installed for text recognition');
  assert.deepEqual(readdirSync(out), []);
});

test('the installed languages are listed', async () => {
  const info = await (await s.api('/api/info')).json();
  for (const code of ['eng', 'deu', 'rus', 'ara', 'chi_sim']) assert.ok(info.ocrLanguages.includes(code), code);
  assert.ok(!info.ocrLanguages.includes('osd'));
});
