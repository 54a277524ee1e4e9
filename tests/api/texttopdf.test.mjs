import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync, chmodSync, rmSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { assertSoundPDF, pdffonts, pdfinfoFields as pdfinfo, pdftotext } from './pdf.mjs';

const multilingual = [
  'Latin: The quick brown fox', 'Greek: Καλημέρα κόσμε', 'Cyrillic: Добрый день',
  'Hebrew: שלום עולם', 'Arabic: مرحبا بالعالم', 'Chinese: 你好世界', 'Japanese: こんにちは世界',
  'Korean: 안녕하세요',
].join('\n');

function convert(s, files, fields) {
  return upload(s, '/api/text-to-pdf', files, fields);
}

// A folder holding executable scripts under browser names, first on PATH.
function fakeBrowsers(scripts) {
  const dir = mkdtempSync(join(tmpdir(), 'tarvelo-fake-'));
  for (const [name, body] of Object.entries(scripts)) {
    writeFileSync(join(dir, name), '#!/bin/sh\n' + body);
    chmodSync(join(dir, name), 0o755);
  }
  return dir;
}

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });

test('a multilingual file goes through the writer with embedded Unicode fonts', async () => {
  const r = await convert(s, [['world.txt', multilingual]]);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.note, '1 text file(s) converted');
  assert.deepEqual(r.body.files, [join(s.outDir, 'world.pdf')]);
  const pdf = r.body.files[0];
  assertSoundPDF(pdf);
  const info = pdfinfo(pdf);
  assert.equal(info.Creator, 'Tarvelo 1.0.1');
  assert.equal(info.Title, 'world');
  assert.match(info.Producer, /cairo/);
  const fonts = pdffonts(pdf);
  assert.ok(fonts.length >= 3, fonts.join('\n'));
  for (const row of fonts) assert.match(row, /TrueType .* yes yes yes/, row);
  const text = pdftotext(pdf);
  for (const piece of ['quick brown fox', 'Καλημέρα', 'Добрый', 'שלום', 'עולם', 'مرحبا', 'بالعالم', '你好世界',
    'こんにちは', '안녕하세요'])
    assert.ok(text.includes(piece), piece);
  assert.deepEqual(s.leftovers(), []);
});

test('names, counts and the note', async () => {
  const cp1252 = Buffer.from([0x93, 0x48, 0x69, 0x94, 0x0a]);
  let r = await convert(s, [['a.txt', cp1252], ['b.log', 'x 😀 😀 😀']], { font: 'Mono', fontSize: '10.5' });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.deepEqual(r.body.files.map((f) => basename(f)), ['a.pdf', 'b.pdf']);
  assert.equal(r.body.note, '2 text file(s) converted · "a.txt" was read as Windows-1252. If characters look ' +
    'wrong, choose the Encoding or save as UTF-8 · 3 character(s) have no font on this PC and show as ?');
  for (const f of r.body.files) assertSoundPDF(f);
  assert.match(pdffonts(r.body.files[0]).join('\n'), /Mono/);
  assert.equal(pdftotext(r.body.files[0]).trim(), '\u201cHi\u201d');
  r = await convert(s, [['a.txt', 'again']]);
  assert.deepEqual(r.body.files.map((f) => basename(f)), ['a (2).pdf']);
});

test('bad input gives a PDF or a clear message, never a crash', async () => {
  const random = Buffer.alloc(200000);
  for (let i = 0; i < random.length; i++) random[i] = (i * 7919 + (i >> 3) * 104729) & 0xff;
  const cases = [
    ['binary.txt', random],
    ['odd.txt', Buffer.from([0xff, 0xfe, 0x41, 0x00, 0x42])],
    ['controls.txt', 'a\x00b\x1bc\x0cd\x7f\u0085e\u200f\n\u202eright'],
    ['surrogates.txt', Buffer.from([0xff, 0xfe, 0x3d, 0xd8, 0x41, 0x00, 0x00, 0xde])],
    ['cesu.txt', Buffer.from([0x61, 0xed, 0xa0, 0xbd, 0x62])],
    ['empty.txt', ''],
  ];
  const r = await convert(s, cases);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.files.length, cases.length);
  for (const f of r.body.files) assertSoundPDF(f);
  assert.equal(pdftotext(r.body.files[1]).trim(), 'A');
  assert.deepEqual(s.leftovers(), []);
});

test('a 50 MB single-line file converts', { timeout: 600000 }, async () => {
  const line = Buffer.alloc(50 * 1024 * 1024, 'lorem ipsum dolor sit amet ');
  const r = await convert(s, [['huge.txt', line]]);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assertSoundPDF(r.body.files[0]);
  assert.deepEqual(s.leftovers(), []);
});

test('a text that would pass the page limit is refused with the limit, and nothing is saved', async () => {
  // 13 lines a page at 36 points: 50,001 pages of empty lines.
  const many = '\n'.repeat(13 * 50001);
  mkdirSync(s.outDir, { recursive: true });
  const before = readdirSync(s.outDir);
  const r = await convert(s, [['many.txt', many]], { fontSize: '36' });
  assert.equal(r.status, 400);
  assert.equal(r.body.error, 'couldn\'t convert "many.txt": the PDF would have more than 50000 pages, the most ' +
    'Tarvelo writes in one document. Choose a smaller font size or split the text into several files');
  assert.deepEqual(readdirSync(s.outDir), before);
  assert.deepEqual(s.leftovers(), []);
});

test('concurrent requests share the font cache', async () => {
  const results = await Promise.all([0, 1, 2, 3].map((i) =>
    convert(s, [[`c${i}.txt`, multilingual.repeat(20)]], { font: ['Sans', 'Serif', 'Mono', 'Sans'][i] })));
  for (const r of results) {
    assert.equal(r.status, 200, JSON.stringify(r.body));
    assert.equal(r.body.note, '1 text file(s) converted');
    assertSoundPDF(r.body.files[0]);
  }
});

test('complex scripts go through the print engine, and back to the writer when it fails', async (t) => {
  const hindi = 'नमस्ते दुनिया। यह एक परीक्षण है।';
  const thai = 'สวัสดีชาวโลก นี่คือการทดสอบ';
  await t.test('Chromium prints Hindi and Thai', { timeout: 240000 }, async () => {
    const r = await convert(s, [['hindi.txt', hindi], ['thai.txt', `${thai} مرحبا`]]);
    assert.equal(r.status, 200, JSON.stringify(r.body));
    assert.equal(r.body.note, '2 text file(s) converted');
    for (const f of r.body.files) {
      assertSoundPDF(f);
      assert.match(pdfinfo(f).Producer, /Skia/, f);
    }
    // The print engine's text copies out too, Arabic in logical order.
    assert.ok(pdftotext(r.body.files[0]).includes('नमस्ते'));
    assert.ok(pdftotext(r.body.files[1]).includes('مرحبا'));
    assert.deepEqual(s.leftovers(), []);
  });
  const cases = [
    ['a browser that fails goes back to the writer', 'echo broken >&2; exit 1\n',
      (pdf) => assert.match(pdfinfo(pdf).Producer, /cairo/)],
    ['a browser that hangs is ended with its helpers after the time limit, and the writer takes over',
      'echo $$ > "$SAMPLE.pids"; sleep 100000 & echo $! >> "$SAMPLE.pids"; wait\n',
      (pdf, sample) => {
        assert.match(pdfinfo(pdf).Producer, /cairo/);
        const pids = readFileSync(sample + '.pids', 'utf8').trim().split('\n');
        assert.equal(pids.length, 2);
        for (const pid of pids) assert.ok(!running(pid), `process ${pid} is still running`);
      }],
    ['a browser that writes a PDF and exits 1 succeeds',
      'for a; do case $a in --print-to-pdf=*) o=${a#--print-to-pdf=};; esac; done\n' +
      'cp "$SAMPLE" "$o"; exit 1\n',
      (pdf, sample) => assert.ok(readFileSync(pdf).equals(readFileSync(sample)))],
  ];
  for (const [name, body, check] of cases) {
    await t.test(name, async () => {
      const dir = fakeBrowsers({ 'microsoft-edge': body });
      const sample = join(dir, 'sample.pdf');
      execFileSync('qpdf', ['--empty', '--pages', firstSaved(), '--', sample]);
      const own = await startServer({ PATH: `${dir}:${process.env.PATH}`, SAMPLE: sample });
      try {
        const r = await convert(own, [['hindi.txt', hindi]]);
        assert.equal(r.status, 200, JSON.stringify(r.body));
        assertSoundPDF(r.body.files[0]);
        check(r.body.files[0], sample);
        assert.deepEqual(own.leftovers(), []);
      } finally {
        await own.stop();
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});

// Whether a process is alive; one that has ended but not been reaped isn't.
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// A PDF saved by an earlier test, as a ready-made document for fakes.
function firstSaved() {
  return readdirSync(s.outDir).filter((f) => f.endsWith('.pdf')).map((f) => join(s.outDir, f))[0];
}
