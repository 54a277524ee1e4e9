// Timing for the benches: a peer's command or one of our requests, each as
// wall time and CPU time (user + system of the whole process tree), so that a
// tool that spreads its work over both cores or over child processes is
// judged by what it really costs.
import { spawnSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';

const now = () => Number(process.hrtime.bigint()) / 1e9;

// /usr/bin/time reports the user and system time of the command and every
// child it waited for, and the peak resident size of the largest of them.
export function timeCommand(argv, work, opts = {}) {
  const stats = join(work, 'time.txt');
  const t = now();
  const r = spawnSync('/usr/bin/time', ['-f', '%U %S %M', '-o', stats, ...argv],
    { stdio: ['ignore', 'ignore', 'pipe'], maxBuffer: 16 << 20, ...opts });
  const wall = now() - t;
  const stat = readFileSync(stats, 'utf8').trim().split('\n').at(-1).split(' ').map(Number);
  rmSync(stats, { force: true });
  if (r.status !== 0) throw new Error(`${argv[0]} exited with ${r.status}: ${String(r.stderr).trim().slice(-400)}`);
  return { wall, cpu: stat[0] + stat[1], rss: stat[2] * 1024 };
}

// The server's user + system time so far, its own threads and the children
// it has waited for (the print engine), from /proc.
const tick = 100;
function serverCPU(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14])) / tick;
}

// Peak resident size of the server since it started.
export function serverPeak(pid) {
  return Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
}

// A body goes out through this piece of memory, a piece at a time, as a
// browser sends a file it reads from disk. Handed over whole, a body of a
// hundred megabytes costs the kernel four times as much to send, time this
// client would take from the server on a machine of two cores.
const piece = Buffer.allocUnsafe(1 << 20);

async function send(req, body) {
  for (let at = 0; at < body.length; at += piece.length) {
    const n = body.copy(piece, 0, at, at + piece.length);
    await new Promise((resolve, reject) => req.write(piece.subarray(0, n), (e) => (e ? reject(e) : resolve())));
  }
  req.end();
}

// One POST to the server with a body built beforehand, on a connection of its
// own: a reused one may have been closed by the server during a long peer run.
export function post(server, path, body, type) {
  return new Promise((resolve, reject) => {
    const req = request(server.base + path, {
      method: 'POST', agent: false,
      headers: { 'X-Token': server.token, 'Content-Type': type, 'Content-Length': body.length },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('error', reject);
    send(req, body).catch(reject);
  });
}

// A request timed as wall time on our side and CPU time on the server's.
export async function timeRequest(server, path, body, type) {
  const cpu = serverCPU(server.proc.pid);
  const t = now();
  const res = await post(server, path, body, type);
  const wall = now() - t;
  return { ...res, wall, cpu: serverCPU(server.proc.pid) - cpu };
}
