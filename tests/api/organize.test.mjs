import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, writePDF, stream, qpdfCheck, pageTexts, ownRotations, qpdfJSON, run } from './pdf.mjs';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });
afterEach(() => assert.deepEqual(s.leftovers(), []));

const organize = (files, plan, fields = {}) =>
  upload(s, '/api/organize', files, { plan: typeof plan === 'string' ? plan : JSON.stringify(plan), ...fields });
const listing = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);
const pick = (file, page, rotation = 0) => ({ file, page, rotation });

function judge(path) {
  assert.match(qpdfCheck(path), /No syntax or stream encoding errors/);
  return pageTexts(path);
}

// Pages whose first annotation is a link to another page of the same file:
// links[i] is the page index (from 0) that page i leads to, or null.
function linkedPDF(texts, links) {
  const objs = ['<< /Type /Catalog /Pages 2 0 R >>', null,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const pageIds = texts.map((_, i) => 4 + 3 * i);
  texts.forEach((t, i) => {
    const annots = links[i] === null ? '' : ` /Annots [${pageIds[i] + 2} 0 R]`;
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents ${pageIds[i] + 1} 0 R ` +
      `/Resources << /Font << /F1 3 0 R >> >>${annots} >>`);
    objs.push(stream('<<', `BT /F1 24 Tf 30 150 Td (${t}) Tj ET`));
    objs.push(links[i] === null ? '<< >>'
      : `<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /Dest [${pageIds[links[i]]} 0 R /Fit] >>`);
  });
  objs[1] = `<< /Type /Pages /Kids [${pageIds.map((p) => `${p} 0 R`).join(' ')}] /Count ${texts.length} >>`;
  return writePDF(objs, 1);
}

// For each page of a written file, where its links lead: a page number
// (from 1) of the same file, or null for a link whose page was left out.
function linkTargets(path) {
  const json = JSON.parse(run('qpdf', ['--json', '--json-key=pages', '--json-key=qpdf', path]));
  const objects = json.qpdf[1];
  const order = json.pages.map((p) => p.object);
  const value = (ref) => objects[`obj:${ref}`].value;
  return order.map((ref) => {
    const annots = value(ref)['/Annots'];
    const list = typeof annots === 'string' ? value(annots) : annots ?? [];
    return list.map((a) => {
      const dest = value(a)['/Dest'];
      return typeof dest[0] === 'string' && order.includes(dest[0]) ? order.indexOf(dest[0]) + 1 : null;
    });
  });
}

test('pages are taken in the plan\'s order, turned, repeated and left out', async () => {
  const a = makePDF(['a1', 'a2', 'a3'], { outline: ['one', 'two'], field: { name: 'who', value: 'Ann' }, dests: { intro: 0 } });
  const b = makePDF(['b1', 'b2'], { rotate: 90, field: { name: 'who', value: 'Bo' } });
  const plan = [pick(1, 2, 90), pick(0, 3), pick(0, 1, -90), pick(1, 2, 180), pick(1, 1)];
  const r = await organize([['a.pdf', a], ['b.pdf', b]], plan);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  const saved = join(s.outDir, 'a - organized.pdf');
  assert.deepEqual(Object.entries(r.body), [['files', [saved]], ['dir', s.outDir], ['note', '5 pages arranged']]);
  // pdftotext reads a page turned a quarter left from its field upwards.
  assert.deepEqual(judge(saved), ['b2', 'a3', 'Ann\n\na1', 'b2', 'b1\n\nBo']);
  // Turns add to where the page stood: b's pages inherit 90.
  assert.deepEqual(ownRotations(saved), [180, 0, 270, 270, 90]);
  // The bookmark to a kept page follows it; the one to a left-out page goes.
  assert.deepEqual(qpdfJSON(saved, 'outlines').map((o) => [o.title, o.destpageposfrom1]), [['one', 3]]);
  // Both inputs' fields work in one form, the clashing name told apart.
  const fields = qpdfJSON(saved, 'acroform').fields.map((f) => [f.pageposfrom1, f.fullname, f.value]);
  assert.deepEqual(fields.sort((x, y) => x[0] - y[0]), [[3, 'who', 'u:Ann'], [5, 'who+1', 'u:Bo']]);
  assert.match(run('qpdf', ['--qdf', '--object-streams=disable', saved, '-']), /\(intro\)/);
});

test('links between kept pages lead to the same pages in the result', async () => {
  // 1 → 3 (a link ahead of its target in the file), 3 → 2 (left out), 4 → 1.
  const doc = linkedPDF(['p1', 'p2', 'p3', 'p4'], [2, null, 1, 0]);
  const r = await organize([['links.pdf', doc]], [pick(0, 4), pick(0, 1), pick(0, 3)]);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.deepEqual(judge(r.body.files[0]), ['p4', 'p1', 'p3']);
  assert.deepEqual(linkTargets(r.body.files[0]), [[2], [3], [null]]);
});

test('a taken name gets the next free one; a missing rotation is none', async () => {
  writeFileSync(join(s.outDir, 'memo - organized.pdf'), 'not ours');
  const r = await organize([['memo.pdf', makePDF(['m1', 'm2'])]], '[{"file":0,"page":2}]');
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.deepEqual(r.body.files, [join(s.outDir, 'memo - organized (2).pdf')]);
  assert.equal(r.body.note, '1 page arranged');
  assert.deepEqual(judge(r.body.files[0]), ['m2']);
  assert.deepEqual(ownRotations(r.body.files[0]), [0]);
});

test('plans that can\'t work are refused and save nothing', async () => {
  const two = [['a.pdf', makePDF(['a1', 'a2', 'a3'])], ['b.pdf', makePDF(['b1', 'b2'])]];
  const entry = (n, text) => `page plan entry ${n}: ${text}`;
  const cases = [
    ['page 0', [pick(0, 0)], entry(1, 'there is no page 0; pages count from 1')],
    ['negative page', [pick(0, 1), pick(0, -2)], entry(2, 'there is no page -2; pages count from 1')],
    ['past the end', [pick(0, 3), pick(1, 3)], entry(2, '"b.pdf" has 2 pages, so there is no page 3')],
    ['far past the end', '[{"file":0,"page":18446744073709551615}]', entry(1, '"a.pdf" has 3 pages, so there is no page 9223372036854775807')],
    ['unknown file', [pick(2, 1)], entry(1, 'there is no file 2; files count from 0 and 2 were sent')],
    ['negative file', [pick(-1, 1)], entry(1, 'there is no file -1; files count from 0 and 2 were sent')],
    ['rotation 45', [pick(0, 1, 45)], entry(1, 'rotation 45 is not a multiple of 90')],
    ['fractional rotation', '[{"file":0,"page":1,"rotation":90.5}]', entry(1, '"rotation" must be a whole number')],
    ['page as text', '[{"file":0,"page":"1"}]', entry(1, '"page" must be a whole number')],
    ['no page', '[{"file":0}]', entry(1, '"page" is missing')],
    ['not an object', '[1]', entry(1, 'expected {"file", "page", "rotation"}')],
    ['empty plan', [], 'the page plan is empty: keep at least one page'],
    ['malformed JSON', '[{"file":0,"page":1}', 'the page plan is not valid JSON'],
    ['not a list', '{"file":0,"page":1}', 'the page plan must be a list of pages'],
    ['no plan', ' ', 'no page plan received'],
  ];
  const before = listing(s.outDir);
  for (const [label, plan, message] of cases) {
    const r = await organize(two, plan);
    assert.equal(r.status, 400, label);
    assert.deepEqual(r.body, { error: message }, label);
    assert.deepEqual(listing(s.outDir), before, label);
    assert.deepEqual(s.leftovers(), [], label);
  }
  const none = await upload(s, '/api/organize', [], { plan: '[{"file":0,"page":1}]' });
  assert.deepEqual([none.status, none.body], [400, { error: 'no files received' }]);
});
