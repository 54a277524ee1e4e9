import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { setTimeout as delay } from 'node:timers/promises';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { startServer } from './server.mjs';

const gone = 'this conversion was cancelled or has expired. Please try again';

let s;
before(async () => { s = await startServer(); });
after(async () => { await s.stop(); });

async function call(path, opts) {
  const res = await s.api(path, { method: 'POST', ...opts });
  return { status: res.status, body: await res.json() };
}
const start = (req) => call('/api/job/start', { body: typeof req === 'string' ? req : JSON.stringify(req) });
const add = (job, name, body) =>
  call(`/api/job/add?job=${encodeURIComponent(job)}&name=${encodeURIComponent(name)}`, { body });
const finish = (job) => call(`/api/job/finish?job=${encodeURIComponent(job)}`);
const abort = (job) => call(`/api/job/abort?job=${encodeURIComponent(job)}`);

async function open(req = {}) {
  const r = await start(req);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.match(r.body.job, /^[0-9a-f]{24}$/);
  return r.body.job;
}

// A fresh output folder per test keeps the free-name search predictable.
function outDir(name) {
  const dir = join(s.root, 'out-' + name);
  mkdirSync(dir);
  return dir;
}

// Every file below dir, relative, sorted.
function tree(dir) {
  return readdirSync(dir, { recursive: true }).sort();
}

function jobFolders() {
  return s.leftovers().filter((f) => f.startsWith('tarvelo-job-'));
}

// Runs a job to its finish: adds [name, bytes] pairs in order.
async function run(req, files) {
  const job = await open(req);
  for (const [i, [name, bytes]] of files.entries()) {
    const r = await add(job, name, bytes);
    assert.deepEqual(r, { status: 200, body: { count: i + 1 } }, name);
  }
  return finish(job);
}

// Runs task(0..n-1) on as many connections as a browser opens to one host.
async function inParallel(n, task, width = 6) {
  let next = 0;
  const results = [];
  await Promise.all(Array.from({ length: width }, async () => {
    while (next < n) {
      const k = next++;
      results[k] = await task(k);
    }
  }));
  return results;
}

const pages = (n, prefix = 'Report - page ') =>
  Array.from({ length: n }, (_, i) => [`${prefix}${i + 1}.png`, randomBytes(1000 + i)]);

test('files are saved in a new folder, never an existing one', async () => {
  const dir = outDir('folder');
  const files = pages(3);
  for (const folder of ['Report - images', 'Report - images (2)']) {
    const r = await run({ folder: 'Report - images', outDir: dir }, files);
    const target = join(dir, folder);
    assert.deepEqual(r.body, {
      files: files.map(([n]) => join(target, n)), dir: target, note: '3 file(s) saved',
    });
    for (const [n, bytes] of files) assert.deepEqual(readFileSync(join(target, n)), bytes);
  }
  assert.deepEqual(jobFolders(), []);
});

function checkZip(path, files) {
  execFileSync('unzip', ['-tqq', path]);
  const script = `
import sys, zipfile, json
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps([[i.filename, z.read(i).hex()] for i in z.infolist()]))`;
  const got = JSON.parse(execFileSync('python3', ['-c', script, path], { encoding: 'utf8' }));
  assert.deepEqual(got, files.map(([n, b]) => [n, b.toString('hex')]));
}

test('zip: one archive with the entries in order, in the output folder', async () => {
  const dir = outDir('zip');
  const files = [...pages(2), ['Отчёт 發票 ש.png', randomBytes(300000)]];
  const r = await run({ folder: 'Report - images', zip: true, outDir: dir }, files);
  const archive = join(dir, 'Report - images.zip');
  assert.deepEqual(r.body, { files: [archive], dir, note: '3 file(s) zipped' });
  checkZip(archive, files);
  const again = await run({ folder: 'Report - images', zip: true, outDir: dir }, files.slice(0, 1));
  assert.deepEqual(again.body.files, [join(dir, 'Report - images (2).zip')]);
  checkZip(again.body.files[0], files.slice(0, 1));
  assert.deepEqual(tree(dir), ['Report - images (2).zip', 'Report - images.zip']);
});

test('folder and archive names', async () => {
  const cases = [
    // [what, start request, files, saved paths relative to the output folder]
    ['one file goes straight into the output folder', { folder: 'Report - images' }, [['page 1.png', 'a']],
      ['page 1.png']],
    ['folder name loses its last dot on', { folder: 'draft.final - images' }, [['a.png', 'a'], ['b.png', 'b']],
      ['draft/a.png', 'draft/b.png']],
    ['archive name loses its last dot on', { folder: 'draft.final - images', zip: true }, [['a.png', 'a']],
      ['draft.zip']],
    ['no folder name: archive is called document', { zip: true }, [['a.png', 'a']], ['document.zip']],
    ['no folder name: files land in the output folder', {}, [['a.png', 'a'], ['b.txt', 'b']],
      ['a.png', 'b.txt']],
    ['same names are numbered within the job', {}, [['a.png', '1'], ['a.png', '2'], ['a (2).png', '3'], ['A.png', '4']],
      ['a.png', 'a (2).png', 'a (2) (2).png', 'A.png']],
    ['names are reduced to safe base names', {},
      [['dir/x.png', '1'], ['..\\..\\up.png', '2'], ['a\tb:c.png', '3'], ['C:\\Users\\x\\scan.JPG', '4'],
        ['.zip', '5']],
      ['x.png', 'up.png', 'a_b_c.png', 'scan.JPG', 'document.zip']],
  ];
  for (const [i, [what, req, files, want]] of cases.entries()) {
    const dir = outDir('names' + i);
    const r = await run({ ...req, outDir: dir }, files.map(([n, b]) => [n, Buffer.from(b)]));
    assert.equal(r.status, 200, what + ': ' + JSON.stringify(r.body));
    assert.deepEqual(r.body.files, want.map((f) => join(dir, f)), what);
    const saved = new Set(want.flatMap((f) => (f.includes('/') ? [f.split('/')[0], f] : [f])));
    assert.deepEqual(tree(dir), [...saved].sort(), what);
    if (!req.zip) want.forEach((f, k) => assert.equal(readFileSync(join(dir, f), 'utf8'), files[k][1], what));
  }
});

test('names already in the output folder are skipped one by one', async () => {
  const dir = outDir('taken');
  writeFileSync(join(dir, 'a.png'), 'old');
  const r = await run({ outDir: dir }, [['a.png', Buffer.from('1')], ['a.png', Buffer.from('2')]]);
  assert.deepEqual(r.body.files, [join(dir, 'a (2).png'), join(dir, 'a (2) (2).png')]);
  assert.equal(readFileSync(join(dir, 'a.png'), 'utf8'), 'old');
});

test('start refuses bodies that are not a start request', async () => {
  const before = s.leftovers();
  const cases = [
    ['not JSON', 'folder=x', /^parse error at line 1, column 2: syntax error/],
    ['wrong type for zip', '{"zip":"yes"}', /^type must be boolean, but is string$/],
    ['wrong type for folder', '{"folder":1}', /^type must be string, but is number$/],
    ['not an object', '[]', /JSON object/],
    ['over 64 KiB', JSON.stringify({ folder: 'x'.repeat(65536) }),
      /^these files are too large to convert in one go \(limit 64 KB\)\. Try fewer or smaller files$/],
  ];
  for (const [what, body, message] of cases) {
    const r = await start(body);
    assert.equal(r.status, 400, what);
    assert.match(r.body.error, message, what);
  }
  assert.deepEqual(s.leftovers(), before);
  // Unknown members are ignored, missing ones count as empty.
  const job = await open('{"other":[1,2],"zip":false}');
  assert.deepEqual(await abort(job), { status: 200, body: { ok: true } });
});

test('ids that name no open job', async () => {
  const ended = await open();
  await abort(ended);
  for (const id of ['', 'zz', '0'.repeat(24), ended.toUpperCase(), ended + '0', '../' + ended, ended]) {
    assert.deepEqual(await add(id, 'a.png', 'x'), { status: 400, body: { error: gone } }, id);
    assert.deepEqual(await finish(id), { status: 400, body: { error: gone } }, id);
    assert.deepEqual(await abort(id), { status: 200, body: { ok: true } }, id);
  }
});

test('failed adds leave the job as it was', async () => {
  const job = await open({ outDir: outDir('adds') });
  const [folder] = jobFolders();
  const cases = [
    ['', 'x', 'missing file name'],
    ['notes', 'x', 'missing file name'],
    ['a.png/b', 'x', 'missing file name'],
    // Only the kinds the page's converters make: a desktop entry or a
    // script could run from an output folder.
    ...['evil.desktop', 'run.sh', 'x.p\x01g', 'notes.', '..', 'b.pdf', 'a.jpeg'].map((name) =>
      [name, 'x', `${JSON.stringify(name).replace('\\u0001', '\\x01')} wasn't saved: an output job takes only .png, .jpg, .txt and .zip files`]),
    ['blank.png', '', 'blank.png came through empty'],
  ];
  for (const [name, body, message] of cases)
    assert.deepEqual(await add(job, name, body), { status: 400, body: { error: message } }, name);
  assert.deepEqual(await add(job, 'first.png', 'one'), { status: 200, body: { count: 1 } });

  // Over 256 MiB, sent in chunks so that neither side holds it in memory.
  const chunk = Buffer.alloc(1 << 20, 7);
  let sent = 0;
  const body = new ReadableStream({
    pull(c) { if (sent++ <= 256) c.enqueue(chunk); else c.close(); },
  });
  const big = await s.api(`/api/job/add?job=${job}&name=big.png`, { method: 'POST', body, duplex: 'half' });
  assert.equal(big.status, 400);
  assert.deepEqual(await big.json(),
    { error: 'these files are too large to convert in one go (limit 256.0 MB). Try fewer or smaller files' });
  assert.deepEqual(readdirSync(join(s.tmp, folder)), ['00000.png']);

  assert.deepEqual(await add(job, 'second.png', 'two'), { status: 200, body: { count: 2 } });
  assert.deepEqual(readdirSync(join(s.tmp, folder)).sort(), ['00000.png', '00001.png']);
  const r = await finish(job);
  assert.equal(r.body.note, '2 file(s) saved');
  assert.deepEqual(jobFolders(), []);

  const lost = await open();
  rmSync(join(s.tmp, jobFolders()[0]), { recursive: true });
  assert.deepEqual(await add(lost, 'c.png', 'x'),
    { status: 400, body: { error: 'couldn\'t store c.png: no such file or directory' } });
  await abort(lost);
});

test('a job ends with its finish or abort', async () => {
  const finished = await open({ outDir: outDir('ends') });
  await add(finished, 'a.png', 'x');
  assert.equal((await finish(finished)).status, 200);
  const aborted = await open();
  await add(aborted, 'a.png', 'x');
  assert.deepEqual(await abort(aborted), { status: 200, body: { ok: true } });
  const empty = await open();
  assert.deepEqual(await finish(empty), { status: 400, body: { error: 'nothing was produced' } });
  for (const job of [finished, aborted, empty]) {
    assert.deepEqual(await add(job, 'b.png', 'y'), { status: 400, body: { error: gone } });
    assert.deepEqual(await finish(job), { status: 400, body: { error: gone } });
  }
  assert.deepEqual(jobFolders(), []);
  assert.deepEqual(tree(join(s.root, 'out-ends')), ['a.png']);
});

test('a file that fails to save takes back the ones saved before it', async () => {
  // The output folder was replaced by a file between start and finish.
  for (const req of [{ folder: 'Report' }, { zip: true }]) {
    const vanishing = outDir('vanishing' + (req.zip ? 'zip' : ''));
    const job = await open({ ...req, outDir: vanishing });
    await add(job, 'a.png', 'a');
    await add(job, 'b.png', 'b');
    rmSync(vanishing, { recursive: true });
    writeFileSync(vanishing, 'x');
    const r = await finish(job);
    assert.equal(r.status, 400);
    assert.match(r.body.error, /^couldn't save to .*\. Check that the folder exists, you can write to it and the disk isn't full\. \(.+\)$/);
    assert.equal(readFileSync(vanishing, 'utf8'), 'x');
  }
  assert.deepEqual(jobFolders(), []);
});

test('start fails cleanly without a temporary folder', async () => {
  const other = await startServer({ TMPDIR: join(s.root, 'missing') });
  try {
    const r = await other.api('/api/job/start', { method: 'POST', body: '{}' });
    assert.equal(r.status, 400);
    assert.match((await r.json()).error, /^couldn't create a work folder: /);
  } finally {
    await other.stop();
  }
});

test('the 5,001st add is refused and the first 5,000 still finish', async () => {
  const dir = outDir('many');
  const job = await open({ folder: 'many', zip: true, outDir: dir });
  await inParallel(5000, (k) => add(job, `p${k}.png`, String(k)));
  assert.deepEqual(await add(job, 'one-more.png', 'x'), {
    status: 400, body: { error: 'too many files in one conversion (limit 5000). Choose a page range' },
  });
  const r = await finish(job);
  assert.equal(r.body.note, '5000 file(s) zipped');
  const names = execFileSync('unzip', ['-Z1', r.body.files[0]], { encoding: 'utf8' }).trim().split('\n');
  assert.equal(names.length, 5000);
  assert.equal(new Set(names).size, 5000);
});

test('parallel jobs keep their own files; an abort racing an add leaves nothing', async () => {
  const dirs = Array.from({ length: 6 }, (_, i) => outDir('parallel' + i));
  const sets = dirs.map((_, i) => pages(25, `job${i} page `));
  const results = await Promise.all(dirs.map(async (dir, i) => {
    const job = await open({ folder: 'pages', outDir: dir });
    await inParallel(sets[i].length, (k) => add(job, ...sets[i][k]), 3);
    return finish(job);
  }));
  for (const [i, r] of results.entries()) {
    assert.equal(r.body.note, '25 file(s) saved');
    const names = sets[i].map(([n]) => n);
    assert.deepEqual(tree(join(dirs[i], 'pages')), [...names].sort());
    for (const [n, b] of sets[i]) assert.deepEqual(readFileSync(join(dirs[i], 'pages', n)), b);
  }

  const dir = outDir('race');
  for (let round = 0; round < 10; round++) {
    const job = await open({ outDir: dir });
    const [added, aborted] = await Promise.all([add(job, 'big.png', randomBytes(8 << 20)), abort(job)]);
    assert.deepEqual(aborted.body, { ok: true });
    assert.ok(added.status === 200 || added.body.error === gone, JSON.stringify(added.body));
    assert.deepEqual(await finish(job), { status: 400, body: { error: gone } });
  }
  assert.deepEqual(tree(dir), []);
  assert.deepEqual(jobFolders(), []);
  assert.ok(!existsSync(join(s.outDir, 'big.png')));
});

test('saves racing for one folder name each get a folder of their own', async () => {
  const dir = outDir('samename');
  const width = 8, rounds = 6;
  const results = [];
  for (let round = 0; round < rounds; round++) {
    const jobs = [];
    for (let k = 0; k < width; k++) {
      const job = await open({ folder: 'Scan', outDir: dir });
      for (const [name, bytes] of pages(3, `r${round} s${k} p`)) await add(job, name, bytes);
      jobs.push(job);
    }
    results.push(...await Promise.all(jobs.map(finish)));
  }
  for (const r of results) assert.equal(r.status, 200, JSON.stringify(r.body));
  const folders = results.map((r) => r.body.dir);
  assert.equal(new Set(folders).size, width * rounds);
  assert.deepEqual(readdirSync(dir).sort(), folders.map((f) => f.slice(dir.length + 1)).sort());
  for (const r of results) assert.deepEqual(tree(r.body.dir), r.body.files.map((f) => f.slice(r.body.dir.length + 1)).sort());
});

// An add whose body arrives in two parts: the first 1000 bytes now, and
// resolves once its file is being written; the rest when end() is called.
async function slowAdd(job, name) {
  const url = new URL(`${s.base}/api/job/add?job=${job}&name=${encodeURIComponent(name)}`);
  const req = http.request(url, { method: 'POST', headers: { 'X-Token': s.token, 'Content-Length': 1 << 20 } });
  const reply = new Promise((resolve, reject) => {
    req.on('response', async (res) => {
      let body = '';
      for await (const c of res) body += c;
      resolve({ status: res.statusCode, body: JSON.parse(body) });
    });
    req.on('error', reject);
  });
  req.write(Buffer.alloc(1000, 1));
  const [folder] = jobFolders();
  for (let i = 0; i < 100 && !readdirSync(join(s.tmp, folder)).length; i++) await delay(50);
  return { reply, end: () => req.end(Buffer.alloc((1 << 20) - 1000, 1)) };
}

// What comes first of the call and a bound that only a call held up
// behind the slow add reaches.
const unheld = (call) => Promise.race([call, delay(10000).then(() => 'still waiting')]);

test('an abort answers at once while an add is still arriving, and the add leaves nothing', async () => {
  const dir = outDir('slowadd');
  const job = await open({ outDir: dir });
  const slow = await slowAdd(job, 'slow.png');
  assert.deepEqual(await unheld(abort(job)), { status: 200, body: { ok: true } });
  slow.end();
  assert.deepEqual(await slow.reply, { status: 400, body: { error: gone } });
  assert.deepEqual(jobFolders(), []);
  assert.deepEqual(tree(dir), []);
});

test('adds to one job run side by side, and the finish takes the ones under way', async () => {
  const dir = outDir('sidebyside');
  const job = await open({ folder: 'pages', outDir: dir });
  const slow = await slowAdd(job, 'slow.png');
  assert.deepEqual(await unheld(add(job, 'quick.png', 'q')), { status: 200, body: { count: 1 } });
  const finished = finish(job);
  slow.end();
  assert.deepEqual(await slow.reply, { status: 200, body: { count: 2 } });
  const r = await finished;
  assert.equal(r.body.note, '2 file(s) saved', JSON.stringify(r.body));
  assert.deepEqual(tree(join(dir, 'pages')), ['quick.png', 'slow.png']);
  assert.equal(readFileSync(join(dir, 'pages', 'slow.png')).length, 1 << 20);
  assert.deepEqual(jobFolders(), []);
});

test('a relative output folder is not taken from the server\'s working folder', async () => {
  const cwd = mkdtempSync(join(tmpdir(), 'tarvelo-cwd-'));
  mkdirSync(join(cwd, 'out'));
  let own;
  try {
    own = await startServer({}, { launcher: ['/bin/sh', '-c', 'b=$(realpath "$2") && cd "$1" && exec "$b"', 'sh', cwd] });
    for (const outDir of ['out', '.', './out']) {
      const job = (await (await own.api('/api/job/start', { method: 'POST', body: JSON.stringify({ outDir }) })).json()).job;
      await own.api(`/api/job/add?job=${job}&name=a.png`, { method: 'POST', body: 'x' });
      const r = await (await own.api(`/api/job/finish?job=${job}`, { method: 'POST' })).json();
      assert.equal(r.dir, own.outDir, outDir);
    }
    assert.deepEqual(readdirSync(cwd, { recursive: true }), ['out']);
  } finally {
    await own?.stop();
    rmSync(cwd, { recursive: true, force: true });
  }
});

test('bidirectional controls in a name are replaced', async () => {
  const dir = outDir('bidi');
  const r = await run({ outDir: dir }, [['invoice\u202Egnp.exe.png', 'x']]);
  assert.deepEqual(r.body.files, [join(dir, 'invoice_gnp.exe.png')]);
});

test('open jobs are capped; a finished or cancelled one makes room', async () => {
  const limit = 100;
  const jobs = await inParallel(limit, () => open());
  assert.deepEqual(await start({}), {
    status: 400,
    body: { error: `too many conversions are open at once (limit ${limit}). Finish or cancel one and try again` },
  });
  assert.equal(jobFolders().length, limit);
  await abort(jobs.pop());
  jobs.push(await open());
  await inParallel(jobs.length, (k) => abort(jobs[k]));
  assert.deepEqual(jobFolders(), []);
});
