// Small inputs built to exhaust time, memory or the stack: every tool
// refuses them or finishes with a sound result, with a clear message,
// without running away with memory, and the server stays up.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { encrypted, makePDF, ownRotations, pageCount, pdfinfo } from '../api/pdf.mjs';
import * as crafted from './crafted.mjs';
import { memoryCeiling, robustCase, warmServer } from './harness.mjs';

// Not a speed test: a runaway guard, far beyond what any of these takes
// when it is refused or done.
const answerWithin = 60000;
const tooMany = /limit|too many|more than \d+ pages/i;

let s;
// A server that went down in a failed case is replaced for the next one.
async function server() {
  if (s && s.proc.exitCode === null && s.proc.signalCode === null) return s;
  await s?.stop();
  s = await warmServer();
  return s;
}
afterEach(async () => {
  if (s && s.proc.exitCode === null && s.proc.signalCode === null) return;
  await s?.stop();
  s = undefined;
});
after(async () => { await s?.stop(); });

// Posts files to route; a request that gets no answer in time takes the
// server down with it, so that its work stops.
async function convert(route, files, fields = {}, within = answerWithin) {
  const fd = new FormData();
  for (const [name, bytes] of files) fd.append('files', new Blob([bytes]), name);
  for (const [k, v] of Object.entries(fields)) fd.append(k, v);
  try {
    const res = await s.api(route, { method: 'POST', body: fd, signal: AbortSignal.timeout(within) });
    return { status: res.status, body: await res.json() };
  } catch (e) {
    if (e.name === 'TimeoutError') {
      s.proc.kill('SIGKILL');
      await once(s.proc, 'exit');
      assert.fail(`no answer within ${within / 1000} s`);
    }
    if (s.proc.exitCode === null && s.proc.signalCode === null) await Promise.race([once(s.proc, 'exit'), sleep(1000)]);
    assert.fail(`the server went down (${s.proc.signalCode ?? s.proc.exitCode ?? e.message})`);
  }
}

// A refusal names its reason; a success saved sound files (the harness
// runs qpdf --check on them).
function assertClear(r, refuse) {
  if (refuse) {
    assert.equal(r.status, 400, JSON.stringify(r.body));
    assert.match(r.body.error, refuse);
  } else if (r.status !== 200) {
    assert.equal(r.status, 400, JSON.stringify(r.body));
    assert.ok(r.body.error && !/^unexpected error/.test(r.body.error), JSON.stringify(r.body));
  }
}

const inputs = [
  { what: 'a page tree that loops back to its root', pdf: crafted.pageTreeLoop },
  { what: 'a root that claims a million pages and holds one', pdf: crafted.claimedPages },
  { what: 'one page listed 100,000 times', pdf: () => crafted.repeatedPage(100000), refuse: { split: tooMany } },
  { what: 'a million pages through one shared node', pdf: crafted.sharedSubtree },
  { what: 'a page 50,000 levels down the page tree', pdf: crafted.deepPageTree },
  { what: 'arrays nested 100,000 deep', pdf: crafted.deepArrays },
  // qpdf --check would inflate and parse the whole gigabyte of a result
  // that carries the page over as it is.
  { what: 'a Flate bomb: 1 GiB of page text in 1 MB', pdf: crafted.flateBomb, judge: pdfinfo },
  { what: 'an image that claims 100,000 × 100,000 pixels', pdf: crafted.hugeImage },
];

const tools = [
  ['split', (pdf, outDir) => convert('/api/split', [['crafted.pdf', pdf]], { outDir })],
  ['merge', (pdf, outDir) => convert('/api/merge', [['crafted.pdf', pdf], ['plain.pdf', makePDF(['plain'])]], { outDir })],
  ['compress', (pdf, outDir) => convert('/api/compress', [['crafted.pdf', pdf]], { outDir })],
  ['rotate', (pdf, outDir) => convert('/api/rotate', [['crafted.pdf', pdf]], { outDir })],
];

// A fresh output folder for one case, so that each case is judged by what
// it saved.
let cases = 0;
function outDir(server) {
  const dir = join(server.root, `case-${cases++}`);
  mkdirSync(dir);
  return dir;
}

for (const input of inputs) {
  test(`${input.what}: every tool refuses it or finishes, with bounded memory`, async () => {
    const pdf = input.pdf();
    const failures = [];
    for (const [tool, run] of tools) {
      try {
        const out = outDir(await server());
        await robustCase(s, async () => assertClear(await run(pdf, out), input.refuse?.[tool]), { dirs: [out], judge: input.judge });
      } catch (e) {
        failures.push(`${tool}: ${e.message.split('\n')[0]}`);
      }
    }
    assert.deepEqual(failures, []);
  });
}

test('images whose headers claim 100,000 × 100,000 pixels are refused or finished with bounded memory', async () => {
  await robustCase(await server(), async () => {
    const r = await convert('/api/images-to-pdf', [['huge.png', crafted.png(100000, 100000, 4)]]);
    assertClear(r);
  });
});

// Image files of a few kilobytes or megabytes that ask for gigabytes of
// memory or hours of work: each is converted or refused within a minute,
// with the pages it holds, and memory stays near the server's own.
const bomb = () => crafted.rleBMP(20000, 10000);
const imageBombs = [
  { what: 'an RLE8 BMP of 20000 × 10000 pixels in 1 KB', files: [['bomb.bmp', bomb]], pages: 1, ceiling: 200 << 20 },
  { what: 'four such BMPs in one request', files: [1, 2, 3, 4].map((i) => [`bomb${i}.bmp`, bomb]), pages: 4, ceiling: 200 << 20 },
  { what: 'a TIFF of 20,000 pages', files: [['pages.tif', () => crafted.manyPageTIFF(20000)]], pages: 20000 },
  { what: 'a TIFF of 100,000 pages', files: [['pages.tif', () => crafted.manyPageTIFF(100000)]],
    refuse: /^"pages\.tif" has more than 50000 pages, the most Tarvelo writes in one document/ },
];

for (const c of imageBombs) {
  test(`images to PDF of ${c.what}: converted or refused in bounded time and memory`, async () => {
    const out = outDir(await server());
    await robustCase(s, async () => {
      const r = await convert('/api/images-to-pdf', c.files.map(([name, make]) => [name, make()]), { outDir: out });
      if (c.refuse) return assertClear(r, c.refuse);
      assert.equal(r.status, 200, JSON.stringify(r.body));
      assert.equal(pageCount(r.body.files[0]), c.pages);
    }, { dirs: [out], ceiling: c.ceiling });
  });
}

test('images to PDF stops converting once its client has left', async () => {
  const out = outDir(await server());
  await robustCase(s, async () => {
    const fd = new FormData();
    for (let i = 0; i < 4; i++) fd.append('files', new Blob([bomb()]), `bomb${i}.bmp`);
    fd.append('outDir', out);
    await assert.rejects(s.api('/api/images-to-pdf', { method: 'POST', body: fd, signal: AbortSignal.timeout(1000) }),
      { name: 'TimeoutError' }, 'answered within 1 s; make it slower');
  }, { dirs: [out], ceiling: 200 << 20, wait: 2000 });
});

test('any /Rotate is normalised to 0, 90, 180 or 270 on the way in', async () => {
  const cases = [
    // [the page's /Rotate, what rotating by 90 gives when the angle is a
    // multiple of 90]
    [2147483647],
    [-2147483648],
    [2147483610, 180],
    [-90, 0],
    [450, 180],
    [3600000000, 90],
  ];
  await robustCase(await server(), async () => {
    for (const [angle, turned] of cases) {
      const input = crafted.rotatedPage(angle);
      const rotated = await convert('/api/rotate', [['r.pdf', input]], { degrees: '90' });
      const merged = await convert('/api/merge', [['r.pdf', input], ['plain.pdf', makePDF(['plain'])]]);
      const compressed = await convert('/api/compress', [['r.pdf', input]]);
      for (const r of [rotated, merged, compressed]) assert.equal(r.status, 200, `${angle}: ${JSON.stringify(r.body)}`);
      const [after] = ownRotations(rotated.body.files[0]);
      assert.ok([0, 90, 180, 270].includes(after), `${angle} turned by 90 became ${after}`);
      if (turned !== undefined) assert.equal(after, turned, `${angle} turned by 90`);
      for (const [what, r] of [['merged', merged], ['compressed', compressed]]) {
        for (const got of ownRotations(r.body.files[0])) assert.ok([0, 90, 180, 270].includes(got), `${angle} ${what} became ${got}`);
      }
    }
  });
});

test('fields that ask past the page limit or hide a NUL are refused before any work', async () => {
  const one = makePDF(['one']);
  // 524,287 entries of a few bytes each ask for as many pages.
  const plan = '[' + Array(524287).fill('{"file":0,"page":1}').join(',') + ']';
  const cases = [
    ['a plan of 524,287 pages', '/api/organize', [['one.pdf', one]], { plan },
      /^the page plan has 524287 pages, more than the 50000 Tarvelo writes in one document$/],
    // qpdf takes a password as a C string: this one would open a file
    // whose password is "right".
    ['a password with a NUL', '/api/compress', [['locked.pdf', encrypted(one, 'right', 'owner')]], { password0: 'right\0tail' },
      /^"locked\.pdf": a password can't contain a NUL character$/],
  ];
  await robustCase(await server(), async () => {
    for (const [name, route, files, fields, refuse] of cases) {
      const r = await convert(route, files, fields);
      assert.equal(r.status, 400, `${name}: ${JSON.stringify(r.body)}`);
      assert.match(r.body.error, refuse, name);
    }
  });
});

// Text to PDF of one line of 200 MB: resident memory stays below the
// harness's ceiling throughout. The result has some 58,000 pages, which
// take minutes to write and would take qpdf --check as long again, so
// pdfinfo judges it.
test(`a 200 MB one-line text file converts with resident memory under ${memoryCeiling >> 20} MiB`, async () => {
  await robustCase(await server(), async () => {
    const line = new Blob(Array(200).fill(Buffer.alloc(1 << 20, 'word ')));
    assertClear(await convert('/api/text-to-pdf', [['line.txt', line]], {}, 5 * answerWithin));
  }, { judge: pdfinfo });
});
