// Inputs no PDF tool can use: a file that isn't a PDF is named with what it
// looks like, one with no page that can be read is refused, and nothing is
// saved. The library's own account goes to the log, not to the user.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { startLoggedServer } from './server.mjs';
import { upload } from './form.mjs';
import { makePDF, writePDF, run } from './pdf.mjs';

let s;
before(async () => { s = await startLoggedServer(); });
after(async () => { await s.stop(); });

const good = makePDF(['one', 'two']);

// A linearized file cut in half: qpdf finds its first trailer and recovers
// a document without pages.
function cutInHalf() {
  const from = join(s.root, 'whole.pdf'), to = join(s.root, 'linear.pdf');
  writeFileSync(from, makePDF(['one', 'two', 'three', 'four']));
  run('qpdf', ['--linearize', from, to]);
  const bytes = readFileSync(to);
  return bytes.subarray(0, bytes.length >> 1);
}

const png = Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), Buffer.alloc(40)]);
const inputs = [
  { bytes: () => writePDF(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [] /Count 0 >>'], 1),
    error: (q) => `${q} has no pages that could be read` },
  { bytes: cutInHalf, error: (q) => `${q} has no pages that could be read` },
  { bytes: () => Buffer.from('Dear all,\nthe minutes are attached.\n'), error: (q) => `${q} isn't a PDF (it looks like plain text)` },
  { bytes: () => Buffer.from('<!DOCTYPE html>\n<html><body>Sign in</body></html>\n'), error: (q) => `${q} isn't a PDF (it looks like a web page)` },
  { bytes: () => png, error: (q) => `${q} isn't a PDF (it looks like a PNG image)` },
  { bytes: () => Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 16]), error: (q) => `${q} isn't a PDF (it looks like a JPEG image)` },
  { bytes: () => Buffer.concat([Buffer.from('PK\x03\x04'), deflateSync('word/document.xml')]), error: (q) => `${q} isn't a PDF (it looks like a ZIP archive or an Office document)` },
  { bytes: () => Buffer.from([0, 1, 2, 3, 0xfe, 0x80, 0, 7]), error: (q) => `${q} isn't a PDF` },
];

// Each tool that takes PDFs, the bad input last after a good one where the
// tool takes several.
const tools = [
  { route: '/api/merge', files: (bad) => [['good.pdf', good], ['bad.pdf', bad]] },
  { route: '/api/rotate', files: (bad) => [['bad.pdf', bad]], fields: { degrees: '90' } },
  { route: '/api/compress', files: (bad) => [['bad.pdf', bad]] },
  { route: '/api/split', files: (bad) => [['bad.pdf', bad]], fields: { mode: 'every', span: '1' } },
  { route: '/api/organize', files: (bad) => [['good.pdf', good], ['bad.pdf', bad]],
    fields: { plan: JSON.stringify([{ file: 0, page: 1 }]) } },
  { route: '/api/page-numbers', files: (bad) => [['bad.pdf', bad]] },
];

test('an input that is no PDF, or has no page, is refused by name and nothing is saved', async () => {
  for (const input of inputs) {
    const bytes = input.bytes();
    for (const t of tools) {
      const out = join(s.root, 'out');
      mkdirSync(out, { recursive: true });
      const r = await upload(s, t.route, t.files(bytes), { ...t.fields, outDir: out });
      assert.equal(r.status, 400, t.route);
      assert.equal(r.body.error, input.error('"bad.pdf"'), t.route);
      assert.deepEqual(readdirSync(out), [], t.route);
    }
  }
  assert.deepEqual(s.leftovers(), []);
  // What qpdf said is in the log, beside the message the user saw.
  assert.match(s.log(), /POST \/api\/compress 400: "bad\.pdf" isn't a PDF \(it looks like plain text\) \[.*trailer.*\]/);
});
