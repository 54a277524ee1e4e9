// Starts the real executable in serve-only mode with its own output and
// temporary folders, and offers a token-carrying fetch against it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { once } from 'node:events';

export const bin = process.env.TARVELO_BIN || resolve('build/tarvelo');

export async function startServer(env = {}) {
  const root = mkdtempSync(join(tmpdir(), 'tarvelo-api-'));
  const outDir = join(root, 'out');
  const tmp = join(root, 'tmp');
  const { mkdirSync } = await import('node:fs');
  mkdirSync(tmp);
  const proc = spawn(bin, [], {
    env: { ...process.env, TARVELO_SERVE_ONLY: '1', TARVELO_OUT_DIR: outDir, TMPDIR: tmp, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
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
    // fetch with the token header; path is below base.
    api(path, opts = {}) {
      return fetch(base + path, { ...opts, headers: { 'X-Token': token, ...(opts.headers || {}) } });
    },
    // Posts a multipart form: files as [name, bytes] pairs under "files",
    // fields as plain values. Gives the status and the JSON body.
    async post(path, files, fields = {}) {
      const form = new FormData();
      for (const [name, bytes] of files) form.append('files', new Blob([bytes]), name);
      for (const [k, v] of Object.entries(fields)) form.append(k, v);
      const res = await this.api(path, { method: 'POST', body: form });
      return { status: res.status, body: await res.json() };
    },
    // Work folders still present in the server's temporary folder.
    leftovers() { return readdirSync(tmp); },
    async stop() {
      proc.kill();
      if (proc.exitCode === null) await once(proc, 'exit');
      rmSync(root, { recursive: true, force: true });
    },
  };
}
