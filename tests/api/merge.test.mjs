import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { upload, uploadRaw } from './form.mjs';
import { makePDF, encrypted, qpdfCheck, pageTexts, pageSizes, pdfinfo, qpdfJSON } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });

const merge = (files, fields) => upload(s, '/api/merge', files, fields);
const listing = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);

// Checks a merged file with outside readers and returns its page texts.
function judge(path) {
  assert.match(qpdfCheck(path), /No syntax or stream encoding errors/);
  return pageTexts(path);
}

test('merged pages keep input order under one closed bookmark per input', async () => {
  const a = makePDF(['a1', 'a2', 'a3'], { outline: ['one', 'two'], dests: { intro: 0 } });
  const b = makePDF(['b1', 'b2'], { field: { name: 'who', value: 'Alice' }, dests: { chapter: 1, intro: 0 } });
  const r = await merge([['a.pdf', a], ['b.pdf', b]]);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  const saved = join(s.outDir, 'a - merged.pdf');
  assert.deepEqual(Object.entries(r.body), [['files', [saved]], ['dir', s.outDir], ['note', '2 files merged']]);
  // The field's appearance shows its value on the page.
  assert.deepEqual(judge(saved), ['a1', 'a2', 'a3', 'b1\n\nAlice', 'b2']);
  assert.match(pdfinfo(saved), /PDF version:\s+1\.7/);

  const outline = qpdfJSON(saved, 'outlines');
  assert.deepEqual(outline.map((o) => [o.title, o.destpageposfrom1, o.open]), [['a', 1, false], ['b', 4, true]]);
  assert.deepEqual(outline[0].kids.map((k) => [k.title, k.destpageposfrom1]), [['one', 1], ['two', 2]]);

  const fields = qpdfJSON(saved, 'acroform').fields;
  assert.deepEqual(fields.map((f) => [f.fullname, f.value, f.pageposfrom1]), [['who', 'u:Alice', 4]]);

  // Named destinations of the later input come along; the first input keeps its own.
  const text = execFileSync('qpdf', ['--qdf', '--object-streams=disable', saved, '-'], { encoding: 'latin1' });
  assert.match(text, /\(chapter\)/);
  assert.equal(text.match(/\(intro\)/g).length, 1);
});

test('the same file twice, clashing form fields, and a taken name', async () => {
  const f = makePDF(['p1'], { field: { name: 'who', value: 'Bob' } });
  writeFileSync(join(s.outDir, 'twice - merged.pdf'), 'not ours');
  writeFileSync(join(s.outDir, 'twice - merged (2).pdf'), 'not ours');
  const r = await merge([['twice.pdf', f], ['twice.pdf', f]]);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  const saved = join(s.outDir, 'twice - merged (3).pdf');
  assert.deepEqual(r.body.files, [saved]);
  assert.deepEqual(judge(saved), ['p1\n\nBob', 'p1\n\nBob']);
  assert.deepEqual(qpdfJSON(saved, 'outlines').map((o) => o.title), ['twice', 'twice']);
  const fields = qpdfJSON(saved, 'acroform').fields.map((x) => [x.pageposfrom1, x.fullname, x.value]);
  assert.deepEqual(fields.sort((x, y) => x[0] - y[0]), [[1, 'who', 'u:Bob'], [2, 'who+1', 'u:Bob']]);
});

test('bookmarks carry the upload names; page labels survive, offset to each input', async () => {
  const roman = makePDF(['r1', 'r2', 'r3'], { labels: { 0: '/S /r', 2: '/S /D' } });
  const plain = makePDF(['p1', 'p2']);
  const annex = makePDF(['x1', 'x2'], { labels: { 0: '/P (A-) /S /D /St 5' } });
  const r = await merge([['Front matter.pdf', roman], ['Q&A: notes.PDF', plain], ['annex.final.pdf', annex]]);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  const saved = r.body.files[0];
  assert.deepEqual(judge(saved), ['r1', 'r2', 'r3', 'p1', 'p2', 'x1', 'x2']);
  assert.deepEqual(qpdfJSON(saved, 'outlines').map((o) => [o.title, o.destpageposfrom1]),
    [['Front matter', 1], ['Q&A: notes', 4], ['annex.final', 6]]);
  assert.deepEqual(qpdfJSON(saved, 'pagelabels').map((l) => [l.index, l.label]), [
    [0, { '/S': '/r', '/St': 1 }],
    [2, { '/S': '/D', '/St': 1 }],
    [3, { '/S': '/D', '/St': 4 }],
    [5, { '/P': 'u:A-', '/S': '/D', '/St': 5 }],
  ]);
  // Without labels anywhere, the result gets none.
  const bare = await merge([['a.pdf', plain], ['b.pdf', plain]]);
  assert.deepEqual(qpdfJSON(bare.body.files[0], 'pagelabels'), []);
});

test('rescued, relaxed and owner-password inputs are merged with the right note', async () => {
  const plain = makePDF(['x1']);
  const jpeg = execFileSync('/usr/bin/convert', ['-size', '8x8', 'xc:red', 'jpg:-']);
  const cases = [
    ['broken attachment', makePDF(['y1'], { attachment: 'broken' }),
      '2 files merged · second.pdf: embedded attachments couldn\'t be carried over'],
    ['broken metadata', makePDF(['y1'], { attachment: 'broken', metadata: 'broken' }),
      '2 files merged · second.pdf: attachments, document metadata and accessibility tags couldn\'t be carried over'],
    ['good attachment', makePDF(['y1'], { attachment: 'good' }), '2 files merged'],
    ['junk before an old header', makePDF(['y1'], { junk: 'j'.repeat(100), version: '1.3' }), '2 files merged'],
    ['owner password only', encrypted(makePDF(['y1']), '', 'owner'), '2 files merged · "second.pdf" kept its password'],
    ['JPEG image', makePDF(['y1'], { image: jpeg }), '2 files merged'],
  ];
  for (const [label, second, note] of cases) {
    const r = await merge([['.pdf', plain], ['second.pdf', second]]);
    assert.equal(r.status, 200, `${label}: ${JSON.stringify(r.body)}`);
    assert.equal(r.body.note, note, label);
    assert.match(r.body.files[0], /\/document - merged( \(\d+\))?\.pdf$/, label);
    assert.deepEqual(judge(r.body.files[0]), ['x1', 'y1'], label);
    // Only an input's protection is kept, as AES-256.
    const kept = label === 'owner password only';
    assert.match(pdfinfo(r.body.files[0]), kept ? /Encrypted:\s+yes \(.*algorithm:AES-256\)/ : /Encrypted:\s+no/, label);
  }
  // Image data is carried over byte for byte.
  const last = (await merge([['x.pdf', plain], ['img.pdf', makePDF(['y1'], { image: jpeg })]])).body.files[0];
  assert.ok(readFileSync(last).includes(jpeg));
  assert.deepEqual(s.leftovers(), []);
});

test('a first PDF 2.0 document takes any version after it', async () => {
  const r = await merge([['new.pdf', makePDF(['n1'], { version: '2.0' })], ['old.pdf', makePDF(['o1'])]]);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.deepEqual(judge(r.body.files[0]), ['n1', 'o1']);
  assert.match(pdfinfo(r.body.files[0]), /PDF version:\s+2\.0/);
});

// A long document whose last page content doesn't inflate: found bad only
// after every page before it was read.
function lateDamage(pages) {
  const pdf = makePDF(Array.from({ length: pages }, (_, i) => `page ${i + 1}`), { compress: true });
  const at = pdf.lastIndexOf('>>\nstream\n') + 10;
  pdf.fill('X', at, at + 4);
  return pdf;
}

test('refused merges leave the output and temporary folders as they were', async () => {
  const good = makePDF(['g1']);
  const cases = [
    ['one file', [['only.txt', 'not a pdf']], {}, 'add at least two PDFs to merge'],
    ['password third', [['a.pdf', good], ['b.pdf', good], ['c.pdf', encrypted(good, 'user', 'owner')]], {},
      '"c.pdf" is password-protected. Type its password in its row'],
    ['garbage', [['a.pdf', good], ['notes.pdf', 'just some text, no PDF at all']], {},
      '"notes.pdf" isn\'t a PDF (it looks like plain text)'],
    ['jpeg named pdf', [['a.pdf', good], ['photo.pdf', Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46])]], {},
      '"photo.pdf" isn\'t a PDF (it looks like a JPEG image)'],
    ['truncated', [['a.pdf', good], ['cut.pdf', good.subarray(0, 300)]], {},
      '"cut.pdf" is damaged or uses features Tarvelo can\'t process (unable to find trailer dictionary while recovering damaged file)'],
    ['empty', [['a.pdf', good], ['zero.pdf', '']], {},
      '"zero.pdf" isn\'t a PDF (it is empty)'],
    ['the first bad input in order decides', [['a.pdf', good], ['late.pdf', lateDamage(300)], ['zero.pdf', ''],
      ['c.pdf', encrypted(good, 'user', 'owner')]], {},
      '"late.pdf" is damaged or uses features Tarvelo can\'t process (incorrect header check)'],
    ['a bad input outranks a merge that stopped before it', [['a.pdf', good],
      ['b.pdf', makePDF(['v2'], { version: '2.0' })], ['zero.pdf', '']], {},
      '"zero.pdf" isn\'t a PDF (it is empty)'],
    ['2.0 after 1.x', [['a.pdf', good], ['b.pdf', makePDF(['v2'], { version: '2.0' })]], {},
      'merge failed: "b.pdf" is a PDF 2.0 document, which can only follow a first file of PDF 2.0'],
    ['unwritable folder', [['a.pdf', good], ['b.pdf', good]], { outDir: '/proc' },
      'couldn\'t save to /proc. Check that the folder exists, you can write to it and the disk isn\'t full. (no such file or directory)'],
  ];
  const before = listing(s.outDir);
  for (const [label, files, fields, message] of cases) {
    const r = await merge(files, fields);
    assert.equal(r.status, 400, label);
    assert.deepEqual(r.body, { error: message }, label);
    assert.deepEqual(listing(s.outDir), before, label);
    assert.deepEqual(s.leftovers(), [], label);
    assert.deepEqual(listing('/proc').filter((n) => n.includes('merged')), [], label);
  }
});

test('upload names are reduced to their last element and quoted in messages', async () => {
  const good = makePDF(['g1']);
  const cases = [
    [Buffer.from('C:\\Users\\x\\..\\bad.pdf'), '"bad.pdf"'],
    [Buffer.from('../../etc/bad.pdf'), '"bad.pdf"'],
    [Buffer.from('dir/tab\there.pdf'), '"tab\\there.pdf"'],
    [Buffer.from('ctl\x01.pdf'), '"ctl\\x01.pdf"'],
    [Buffer.concat([Buffer.from('bad'), Buffer.from([0xff]), Buffer.from('.pdf')]), '"bad\\xff.pdf"'],
  ];
  for (const [name, quoted] of cases) {
    const r = await uploadRaw(s, '/api/merge', [
      { name: 'files', filename: 'a.pdf', data: good },
      { name: 'files', filename: name, data: 'garbage' },
    ]);
    assert.equal(r.body.error, `${quoted} isn't a PDF (it looks like plain text)`, name.toString('latin1'));
  }
  assert.deepEqual(s.leftovers(), []);
});

test('outDir: an existing folder is used; a missing one or a file falls back to the default', async () => {
  const pair = [['p.pdf', makePDF(['p1'])], ['q.pdf', makePDF(['q1'])]];
  const chosen = join(s.root, 'chosen');
  mkdirSync(chosen);
  const missing = join(s.root, 'missing', 'deeper');
  const file = join(s.root, 'a-file');
  writeFileSync(file, 'x');
  const cases = [[chosen, chosen], [missing, s.outDir], [file, s.outDir], ['', s.outDir]];
  for (const [outDir, want] of cases) {
    const r = await merge(pair, { outDir });
    assert.equal(r.status, 200, outDir);
    assert.equal(r.body.dir, want, outDir);
    assert.ok(r.body.files[0].startsWith(want + '/'), outDir);
    judge(r.body.files[0]);
  }
  assert.equal(existsSync(join(s.root, 'missing')), false);
});

// Outline items as [title, page from 1, [kids]], from qpdf --json.
const marks = (items) => items.map((o) => (o.kids.length ? [o.title, o.destpageposfrom1, marks(o.kids)] : [o.title, o.destpageposfrom1]));

test('bookmarks: one per file, the files\' own side by side, or none', async () => {
  const a = makePDF(['a1', 'a2', 'a3'], { outline: [{ title: 'Intro', page: 0, kids: [{ title: 'Scope', page: 1 }] }, 'Two'] });
  const b = makePDF(['b1', 'b2'], { outline: ['Annex'] });
  const c = makePDF(['c1']);
  const cases = [
    [{}, [['a', 1, [['Intro', 1, [['Scope', 2]]], ['Two', 2]]], ['b', 4, [['Annex', 4]]], ['c', 6]]],
    [{ bookmarks: 'files' }, [['a', 1, [['Intro', 1, [['Scope', 2]]], ['Two', 2]]], ['b', 4, [['Annex', 4]]], ['c', 6]]],
    [{ bookmarks: 'keep' }, [['Intro', 1, [['Scope', 2]]], ['Two', 2], ['Annex', 4]]],
    [{ bookmarks: 'none' }, []],
  ];
  for (const [fields, want] of cases) {
    const r = await merge([['a.pdf', a], ['b.pdf', b], ['c.pdf', c]], fields);
    assert.equal(r.status, 200, JSON.stringify(r.body));
    assert.deepEqual(judge(r.body.files[0]), ['a1', 'a2', 'a3', 'b1', 'b2', 'c1'], fields.bookmarks);
    assert.deepEqual(marks(qpdfJSON(r.body.files[0], 'outlines')), want, fields.bookmarks);
  }
});

test('a blank page after each odd-length file but the last', async () => {
  const cases = [
    [[['a1', 'a2', 'a3'], ['b1', 'b2'], ['c1']], ['a1', 'a2', 'a3', '', 'b1', 'b2', 'c1'], [1, 5, 7]],
    [[['a1'], ['b1'], ['c1', 'c2']], ['a1', '', 'b1', '', 'c1', 'c2'], [1, 3, 5]],
    [[['a1', 'a2'], ['b1']], ['a1', 'a2', 'b1'], [1, 3]],
  ];
  for (const [inputs, texts, starts] of cases) {
    const files = inputs.map((t, i) => [`${'abc'[i]}.pdf`, makePDF(t, { labels: { 0: '/S /D' } })]);
    const r = await merge(files, { blankAfterOdd: 'true' });
    assert.equal(r.status, 200, JSON.stringify(r.body));
    const saved = r.body.files[0];
    assert.deepEqual(judge(saved), texts);
    assert.ok(pageSizes(saved).every(([w, h]) => w === 300 && h === 300));
    assert.deepEqual(qpdfJSON(saved, 'outlines').map((o) => o.destpageposfrom1), starts);
    // Each file's labels start where its first page landed.
    assert.deepEqual(qpdfJSON(saved, 'pagelabels').map((l) => l.index), starts.map((p) => p - 1));
  }
});

test('alternate pages: fronts and backs one from each in turn', async () => {
  const cases = [
    { name: 'backs last page first', front: ['1', '3', '5'], back: ['6', '4', '2'], fields: {}, note: '2 files merged' },
    { name: 'blank pages don\'t apply', front: ['1', '3', '5'], back: ['6', '4', '2'], fields: { blankAfterOdd: 'true' },
      note: '2 files merged' },
    { name: 'backs in order', front: ['1', '3', '5'], back: ['2', '4', '6'], fields: { reverseSecond: 'false' },
      note: '2 files merged' },
    { name: 'one more front', front: ['1', '3', '5', '7'], back: ['6', '4', '2'], fields: {}, want: 7,
      note: '2 files merged · "front.pdf" has 1 page more than "back.pdf": it follows at the end' },
    { name: 'two more backs', front: ['1', '3'], back: ['6', '5', '4', '2'], fields: { reverseSecond: 'true' },
      note: '2 files merged · "back.pdf" has 2 pages more than "front.pdf": they follow at the end' },
  ];
  for (const c of cases) {
    const r = await merge([['front.pdf', makePDF(c.front, { labels: { 0: '/S /r' } })], ['back.pdf', makePDF(c.back)]],
      { mode: 'alternate', ...c.fields });
    assert.equal(r.status, 200, `${c.name}: ${JSON.stringify(r.body)}`);
    assert.equal(r.body.note, c.note, c.name);
    const saved = r.body.files[0];
    assert.deepEqual(judge(saved), Array.from({ length: c.want ?? 6 }, (_, i) => String(i + 1)), c.name);
    // Labels that numbered each file on its own would mislead.
    assert.deepEqual(qpdfJSON(saved, 'pagelabels'), [], c.name);
  }
});

test('alternate pages takes exactly two files', async () => {
  const one = makePDF(['x']);
  const cases = [
    [[['a.pdf', one]], 'alternate pages takes exactly two PDFs, the front sides and then the back sides (1 was added)'],
    [[['a.pdf', one], ['b.pdf', one], ['c.pdf', one]],
      'alternate pages takes exactly two PDFs, the front sides and then the back sides (3 were added)'],
  ];
  const before = listing(s.outDir);
  for (const [files, message] of cases) {
    const r = await merge(files, { mode: 'alternate' });
    assert.equal(r.status, 400);
    assert.deepEqual(r.body, { error: message });
  }
  assert.deepEqual(listing(s.outDir), before);
  assert.deepEqual(s.leftovers(), []);
});
