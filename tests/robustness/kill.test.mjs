// kill -9 at random moments of saves that place many files (a split into
// single pages, an output job into a folder, results of many inputs
// straight into the output folder) or one large file across file systems. After a restart on the same folders, the output folder holds
// only whole results and no stale names, the temporary folder is clean,
// and the next save under the same name gets that name.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { lstatSync, readdirSync, rmSync, watch } from 'node:fs';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { setTimeout as sleep } from 'node:timers/promises';
import { startServer } from '../api/server.mjs';
import { upload } from '../api/form.mjs';
import { makePDF } from '../api/pdf.mjs';
import { assertAnswers, assertComplete, assertNoLeftovers, disks, robustCase } from './harness.mjs';

let d;
before(() => { d = disks(); });
after(() => d?.cleanup());

const splitPages = 2000;
const thousands = makePDF(Array.from({ length: splitPages }, (_, i) => `page ${i + 1}`));
const jobFiles = 300;
// Saves of loose files: as many results straight in the output folder.
const looseFiles = 150;
const smallPDFs = Array.from({ length: looseFiles }, (_, i) => [`p${i + 1}.pdf`, makePDF([`page ${i + 1}`, 'two'])]);
const allOrNone = (dir) => {
  const n = readdirSync(dir).length;
  assert.ok(n === 0 || n === looseFiles, `${n} of ${looseFiles} loose files`);
};
const bigFile = randomBytes(24 << 20);

async function post(s, path, body) {
  const res = await s.api(path, { method: 'POST', body });
  return { status: res.status, body: await res.json() };
}

// An output job with its files added; the finish that saves them is left.
async function openJob(s, req, files) {
  const { body: { job } } = await post(s, '/api/job/start', JSON.stringify(req));
  for (const [name, bytes] of files) assert.equal((await post(s, `/api/job/add?job=${job}&name=${name}`, bytes)).status, 200);
  return () => post(s, `/api/job/finish?job=${job}`);
}

// prepare(s) does what no kill should hit and returns the save to kill;
// first: the name the save takes in an empty output folder; whole(entry,
// path): asserts that a result found in the output folder is whole.
const saves = {
  split: {
    what: `a split of ${splitPages.toLocaleString('en')} pages into single pages`,
    prepare: (s) => () => upload(s, '/api/split', [['report.pdf', thousands]]),
    first: 'report - split',
    whole: (entry, path) => assert.equal(readdirSync(path).length, splitPages, `${entry} is partial`),
  },
  job: {
    what: `an output job of ${jobFiles} text files into a folder`,
    prepare: (s) => openJob(s, { folder: 'pages' },
      Array.from({ length: jobFiles }, (_, i) => [`page ${i + 1}.txt`, `page ${i + 1}`])),
    first: 'pages',
    whole: (entry, path) => assert.equal(readdirSync(path).length, jobFiles, `${entry} is partial`),
  },
  rotate: {
    what: `a rotation of ${looseFiles} PDFs`,
    prepare: (s) => () => upload(s, '/api/rotate', smallPDFs, { degrees: '90' }),
    first: '',
    all: allOrNone,
  },
  compress: {
    what: `a compression of ${looseFiles} PDFs`,
    prepare: (s) => () => upload(s, '/api/compress', smallPDFs),
    first: '',
    all: allOrNone,
  },
  extract: {
    what: `an extract of a page from each of ${looseFiles} PDFs`,
    prepare: (s) => () => upload(s, '/api/split', smallPDFs, { mode: 'range', pages: '2' }),
    first: '',
    all: allOrNone,
  },
  looseJob: {
    what: `an output job of ${looseFiles} text files without a folder`,
    prepare: (s) => openJob(s, {}, Array.from({ length: looseFiles }, (_, i) => [`page ${i + 1}.txt`, `page ${i + 1}`])),
    first: '',
    all: allOrNone,
  },
  single: {
    what: 'a save of one 24 MB file',
    prepare: (s) => openJob(s, {}, [['big.png', bigFile]]),
    first: 'big.png',
    whole: (entry, path) => assert.equal(lstatSync(path).size, bigFile.length, `${entry} is cut short`),
  },
};

const groups = [
  { save: 'split', layout: 'same', tries: 5 },
  { save: 'split', layout: 'cross', tries: 7 },
  { save: 'job', layout: 'same', tries: 5 },
  { save: 'job', layout: 'cross', tries: 7 },
  { save: 'single', layout: 'cross', tries: 6 },
  { save: 'rotate', layout: 'same', tries: 8 },
  { save: 'compress', layout: 'cross', tries: 7 },
  { save: 'extract', layout: 'same', tries: 8 },
  { save: 'looseJob', layout: 'cross', tries: 7 },
];

// Output and temporary folders on one tmpfs, or on two.
function folders(name, layout) {
  if (layout === 'cross') return { outDir: d.mount(`${name}-out`, '256m'), tmp: d.mount(`${name}-tmp`, '256m') };
  d.mount(name, '512m');
  return { outDir: d.folder(join(name, 'out')), tmp: d.folder(join(name, 'tmp')) };
}

async function kill9(s) {
  if (s.proc.exitCode !== null || s.proc.signalCode !== null) return;
  s.proc.kill('SIGKILL');
  await once(s.proc, 'exit');
}

// Runs one save: kills the server at moment (see below) unless it is null;
// returns the save's reply, or null when the kill came first, and when
// the output folder first changed, in ms from the start.
async function saveOnce(s, g, moment) {
  const go = await g.prepare(s);
  let changedAt = null;
  let changed;
  const firstChange = new Promise((resolve) => { changed = resolve; });
  const start = Date.now();
  const watcher = watch(s.outDir, () => { changedAt ??= Date.now() - start; changed(); });
  const saving = go().catch(() => null);
  try {
    if (moment?.after === 'start') await sleep(moment.ms);
    if (moment?.after === 'change') {
      await Promise.race([firstChange, saving]);
      await sleep(moment.ms);
    }
    if (moment) await kill9(s);
    return { reply: await saving, changedAt, took: Date.now() - start };
  } finally {
    watcher.close();
  }
}

// What a restarted server finds: whole results only, nothing stale, a
// clean temporary folder. The results are then cleared, so that every save
// asks for the same name.
async function assertRecovered(s, g) {
  await assertAnswers(s);
  assertComplete(s.outDir, { sample: 4 });
  for (const entry of readdirSync(s.outDir)) g.whole?.(entry, join(s.outDir, entry));
  g.all?.(s.outDir);
  await assertNoLeftovers(s, 3000);
  for (const entry of readdirSync(s.outDir)) rmSync(join(s.outDir, entry), { recursive: true });
}

for (const { save, layout, tries } of groups) {
  const g = saves[save];
  const where = layout === 'cross' ? 'the output folder on another file system than the temporary folder'
    : 'output and temporary folders on one file system';
  test(`kill -9 during ${g.what}, ${where} (${tries} tries)`, async () => {
    const dirs = folders(`${save}-${layout}`, layout);
    let s = await startServer({}, dirs);
    try {
      // An undisturbed save shows how long one takes and when the output
      // folder starts to change.
      const measured = await saveOnce(s, g, null);
      assert.equal(measured.reply?.status, 200, JSON.stringify(measured.reply?.body));
      await assertRecovered(s, g);
      const publishing = Math.max(20, measured.took - (measured.changedAt ?? 0));
      for (let i = 0; i < tries; i++) {
        // Half the kills land anywhere in the save, half while it places
        // its results.
        const moment = i % 2 === 0 ? { after: 'start', ms: Math.round(Math.random() * measured.took) }
          : { after: 'change', ms: Math.round(Math.random() * publishing) };
        const context = `try ${i + 1}, killed ${moment.ms} ms after the ${moment.after}`;
        await saveOnce(s, g, moment);
        await s.stop();
        s = await startServer({}, dirs);
        try {
          await assertRecovered(s, g);
        } catch (e) {
          e.message = `${context}: ${e.message}`;
          throw e;
        }
      }
      await robustCase(s, async () => {
        const { reply } = await saveOnce(s, g, null);
        assert.equal(reply?.status, 200, JSON.stringify(reply?.body));
        const saved = reply.body.files.length > 1 ? reply.body.dir : reply.body.files[0];
        assert.equal(saved, join(s.outDir, g.first));
      }, { sample: 4 });
    } finally {
      await s.stop();
    }
  });
}
