// Starts the real executable in serve-only mode with its own output and
// temporary folders, and offers a token-carrying fetch against it.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

// Absolute, so that a server started in another working folder finds it.
export const bin = resolve(process.env.TARVELO_BIN || 'build/tarvelo');

// Screenshots for a person to look at, kept in the build folder rather
// than the system's temporary folder.
export function screenshotPath(name) {
  const dir = join(dirname(bin), 'screenshots');
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

// launcher: argv to run the binary through (it is given as the last
// argument), for limits that a test sets on the process. outDir and tmp:
// existing folders to use in place of fresh ones, which stop leaves in
// place, so that a restarted server finds what an earlier one left there.
// cwd: the server's working folder. stderr: 'pipe' to read what the
// server writes there from proc.stderr.
export async function startServer(env = {}, { launcher = [], cwd, stderr = 'inherit', ...dirs } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'tarvelo-api-'));
  const outDir = dirs.outDir || join(root, 'out');
  const tmp = dirs.tmp || join(root, 'tmp');
  const { mkdirSync } = await import('node:fs');
  mkdirSync(tmp, { recursive: true });
  const proc = spawn(launcher[0] || bin, launcher.length ? [...launcher.slice(1), bin] : [], {
    env: { ...process.env, TARVELO_SERVE_ONLY: '1', TARVELO_OUT_DIR: outDir, TMPDIR: tmp, ...env },
    stdio: ['ignore', 'pipe', stderr],
    cwd,
  });
  let line = '';
  for await (const chunk of proc.stdout) {
    line += chunk;
    if (line.includes('\n')) break;
  }
  const address = line.trim();
  const url = new URL(address);
  const token = url.searchParams.get('t');
  const base = url.origin;
  return {
    address, base, token, outDir, tmp, root, proc,
    // fetch with the token header; path is below base. A test that holds
    // the event loop in a long synchronous step (making fixtures on a busy
    // machine) can outlast the server's 30 s idle limit without the client
    // noticing, and the next request then goes out on the closed connection
    // before the server sees a byte of it: that one is sent again.
    async api(path, opts = {}) {
      const send = () => fetch(base + path, { ...opts, headers: { 'X-Token': token, ...(opts.headers || {}) } });
      try {
        return await send();
      } catch (e) {
        if (e?.cause?.code !== 'UND_ERR_SOCKET') throw e;
        return send();
      }
    },
    // Work folders still present in the server's temporary folder.
    leftovers() { return readdirSync(tmp); },
    async stop() {
      const running = proc.exitCode === null && proc.signalCode === null;
      proc.kill();
      if (running) await once(proc, 'exit');
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// startServer with the log on (TARVELO_LOG), gathered as it comes: log()
// gives what the server wrote so far.
export async function startLoggedServer() {
  const s = await startServer({ TARVELO_LOG: '1' }, { stderr: 'pipe' });
  let log = '';
  s.proc.stderr.on('data', (d) => { log += d; });
  return { ...s, log: () => log };
}

// Polls check (a function returning true when done) every 50 ms for up to
// ms; returns its last answer.
export async function waitFor(check, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const ok = await check();
    if (ok || Date.now() >= end) return ok;
    await sleep(50);
  }
}
