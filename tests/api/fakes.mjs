// Stand-ins for the desktop programs the server starts (xdg-open, gdbus,
// zenity, kdialog): each records its arguments, one file per call, and
// answers with whatever output, exit status or wait the test set for it.
import { mkdtempSync, writeFileSync, readFileSync, readdirSync, rmSync, chmodSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const script = `#!${process.execPath}
const fs = require('fs');
const path = require('path');
const name = path.basename(process.argv[1]);
const dir = path.dirname(process.argv[1]);
const at = (ext) => path.join(dir, name + ext);
const rec = at('.' + process.pid);
fs.writeFileSync(rec + '.part', JSON.stringify(process.argv.slice(2)));
fs.renameSync(rec + '.part', rec + '.call');
const finish = () => {
  if (fs.existsSync(at('.out'))) process.stdout.write(fs.readFileSync(at('.out')));
  if (fs.existsSync(at('.kill'))) process.kill(process.pid, 'SIGKILL');
  process.exitCode = fs.existsSync(at('.status')) ? Number(fs.readFileSync(at('.status'), 'utf8')) : 0;
};
const wait = () => (fs.existsSync(at('.wait')) ? setTimeout(wait, 20) : finish());
wait();
`;

// A folder to put first (or alone) on PATH, holding the named fakes.
export function makeFakes(...names) {
  const dir = mkdtempSync(join(tmpdir(), 'tarvelo-fakes-'));
  const fakes = {
    dir,
    add(name) {
      writeFileSync(join(dir, name), script);
      chmodSync(join(dir, name), 0o755);
    },
    remove(name) { rmSync(join(dir, name), { force: true }); },
    // Output, exit status, a signal, or a wait until release(name).
    set(name, { out, status, kill, wait } = {}) {
      for (const [ext, v] of [['.out', out], ['.status', status], ['.kill', kill], ['.wait', wait]]) {
        if (v === undefined || v === false) rmSync(join(dir, name + ext), { force: true });
        else writeFileSync(join(dir, name + ext), v === true ? '' : v);
      }
    },
    release(name) { rmSync(join(dir, name + '.wait'), { force: true }); },
    // The argument lists of the calls recorded so far, oldest first.
    calls(name) {
      return readdirSync(dir)
        .filter((f) => f.startsWith(name + '.') && f.endsWith('.call'))
        .map((f) => JSON.parse(readFileSync(join(dir, f), 'utf8')));
    },
    // Waits for count calls of name; detached programs record after the
    // reply has gone.
    async waitCalls(name, count = 1) {
      for (let i = 0; i < 1000; i++) {
        const c = fakes.calls(name);
        if (c.length >= count) return c;
        await sleep(20);
      }
      throw new Error(`${name} was not called ${count} time(s)`);
    },
    clear() {
      for (const f of readdirSync(dir)) if (f.includes('.')) rmSync(join(dir, f), { force: true });
    },
    cleanup() { if (existsSync(dir)) rmSync(dir, { recursive: true, force: true }); },
  };
  for (const n of names) fakes.add(n);
  return fakes;
}
