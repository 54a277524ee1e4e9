// What every robustness case must leave behind: a server that still
// answers a token-bearing request within a second, resident memory back
// near its level before the case, output folders that hold only complete
// results, and a temporary folder with nothing of ours in it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { closeSync, existsSync, lstatSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync,
  rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, waitFor } from '../api/server.mjs';
import { upload } from '../api/form.mjs';
import { makePDF, qpdfCheck } from '../api/pdf.mjs';

export { waitFor };

// Memory that the allocator keeps for reuse after a case may stay above
// the level before it by up to this much.
export const memorySlack = 64 << 20;
// No case may take the server's resident memory above this.
export const memoryCeiling = 600 << 20;

// Names that only a save in progress may carry: hidden staging folders and
// files on their way in.
export const unfinished = /^\.tarvelo-|\.part$/;

// A field of /proc/PID/status, in bytes; 0 once the process is gone.
function statusBytes(pid, field) {
  let status = '';
  try { status = readFileSync(`/proc/${pid}/status`, 'utf8'); } catch { return 0; }
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status);
  return m ? Number(m[1]) * 1024 : 0;
}

export const rss = (s) => statusBytes(s.proc.pid, 'VmRSS');
const mib = (n) => `${(n / 1048576).toFixed(0)} MiB`;


// Watches the server's resident memory while a case runs, and kills the
// server once it passes the ceiling, so that a runaway ends there. stop()
// returns the peak.
export function watchMemory(s, ceiling = memoryCeiling) {
  const pid = s.proc.pid;
  // Resets the kernel's high-water mark of resident memory to now.
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
  let peak = 0;
  const alive = () => s.proc.exitCode === null && s.proc.signalCode === null;
  const timer = setInterval(() => {
    if (!alive()) return;
    peak = Math.max(peak, statusBytes(pid, 'VmHWM'));
    if (peak > ceiling) s.proc.kill('SIGKILL');
  }, 50);
  return {
    stop() {
      clearInterval(timer);
      if (alive()) peak = Math.max(peak, statusBytes(pid, 'VmHWM'));
      return peak;
    },
  };
}

export async function assertAnswers(s) {
  assert.ok(s.proc.exitCode === null && s.proc.signalCode === null,
    `the server is gone (exit ${s.proc.exitCode}, signal ${s.proc.signalCode})`);
  // A connection of its own, as a page opening one would: a pooled one may
  // have passed the server's keep-alive time while the checks held the loop.
  const { port, host } = new URL(s.base);
  const res = await new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/api/info', agent: false,
      headers: { Host: host, 'X-Token': s.token } }, (r) => {
      let body = '';
      r.on('data', (d) => { body += d; });
      r.on('end', () => resolve({ status: r.statusCode, body }));
    });
    req.setTimeout(1000, () => req.destroy(new Error('no answer within 1 s')));
    req.on('error', reject);
  });
  assert.equal(res.status, 200);
  assert.ok(JSON.parse(res.body).version);
}

// The last bytes of path, which a complete PDF ends with its end marker in.
function tail(path, n = 32) {
  const fd = openSync(path, 'r');
  try {
    const size = lstatSync(path).size;
    const buf = Buffer.alloc(Math.min(n, size));
    readSync(fd, buf, 0, buf.length, size - buf.length);
    return buf.toString('latin1');
  } finally { closeSync(fd); }
}

// Every entry below dir, relative to it.
export function tree(dir) {
  return existsSync(dir) ? readdirSync(dir, { recursive: true }).sort() : [];
}

// dir holds no unfinished names, and every PDF below it is complete. A
// folder of many results is judged by its end markers, with judge (qpdf
// --check unless told) on a sample of at most sample files per folder.
export function assertComplete(dir, { sample = Infinity, judge = qpdfCheck } = {}) {
  const entries = tree(dir);
  const stale = entries.filter((e) => e.split('/').some((part) => unfinished.test(part)));
  assert.deepEqual(stale, [], `unfinished names in ${dir}`);
  const byFolder = new Map();
  for (const e of entries.filter((e) => /\.pdf$/i.test(e) && lstatSync(join(dir, e)).isFile())) {
    const folder = e.slice(0, e.lastIndexOf('/') + 1);
    if (!byFolder.has(folder)) byFolder.set(folder, []);
    byFolder.get(folder).push(e);
  }
  for (const pdfs of byFolder.values()) {
    const step = Math.max(1, Math.ceil(pdfs.length / sample));
    pdfs.forEach((e, i) => {
      assert.match(tail(join(dir, e)), /%%EOF\s*$/, `${e} is cut short`);
      if (i % step === 0 || i === pdfs.length - 1) judge(join(dir, e));
    });
  }
}

// The server's temporary folder empties within ms (work a gone client
// started may still be running).
export async function assertNoLeftovers(s, ms = 10000) {
  await waitFor(() => s.leftovers().length === 0, ms);
  assert.deepEqual(s.leftovers(), [], 'left in the temporary folder');
}

// Resident memory comes back to within memorySlack of before.
export async function assertMemoryBack(s, before) {
  await waitFor(() => rss(s) <= before + memorySlack, 5000);
  const now = rss(s);
  assert.ok(now <= before + memorySlack, `resident memory ${mib(now)} after the case, ${mib(before)} before`);
}

// The four checks after a case; dirs: the output folders it wrote to.
export async function assertSettled(s, before, { dirs = [s.outDir], sample, judge, wait } = {}) {
  await assertAnswers(s);
  for (const dir of dirs) assertComplete(dir, { sample, judge });
  await assertNoLeftovers(s, wait);
  await assertMemoryBack(s, before);
}

// Runs body(s) as one case: the memory peak stays below the ceiling and
// the four checks hold after it.
export async function robustCase(s, body, opts = {}) {
  await assertAnswers(s);
  const before = rss(s);
  const watch = watchMemory(s, opts.ceiling);
  // A body that failed because the ceiling took the server down reports
  // the memory, the cause.
  const failed = await Promise.resolve(body(s)).then(() => null, (e) => e);
  const peak = watch.stop();
  assert.ok(peak <= (opts.ceiling ?? memoryCeiling), `resident memory peaked at ${mib(peak)} or more`);
  if (failed) throw failed;
  await assertSettled(s, before, opts);
}

// A server with a first conversion of each kind behind it, so that its
// caches (fonts above all) are part of the level that cases return to.
export async function warmServer(env, opts) {
  const s = await startServer(env, opts);
  const warm = await upload(s, '/api/text-to-pdf', [['warm.txt', 'warm']], { outDir: s.root });
  assert.equal(warm.status, 200, JSON.stringify(warm.body));
  const merged = await upload(s, '/api/merge', [['a.pdf', makePDF(['a'])], ['b.pdf', makePDF(['b'])]], { outDir: s.root });
  assert.equal(merged.status, 200, JSON.stringify(merged.body));
  for (const f of [...warm.body.files, ...merged.body.files]) rmSync(f);
  return s;
}

// A scratch folder for tmpfs mounts; cleanup() unmounts what mount made
// and removes the folder.
export function disks() {
  const root = mkdtempSync(join(tmpdir(), 'tarvelo-disks-'));
  const mounted = [];
  return {
    root,
    // A fresh tmpfs of size (as mount takes it: "2m") at root/name.
    mount(name, size) {
      const dir = join(root, name);
      mkdirSync(dir);
      execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=700`, 'tmpfs', dir]);
      mounted.push(dir);
      return dir;
    },
    folder(name) {
      const dir = join(root, name);
      mkdirSync(dir, { recursive: true });
      return dir;
    },
    cleanup() {
      for (const dir of mounted.reverse()) execFileSync('umount', [dir]);
      rmSync(root, { recursive: true, force: true });
    },
  };
}
