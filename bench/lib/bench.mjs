// What every bench shares: its rounds, its work folder, our server, and the
// race of one case: peer and ours interleaved over several rounds, every
// output checked, and one line with the medians, their spread, the ratios
// (ours ÷ peer: below 1 is better) and whether the goal is met.
import { appendFileSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { formType, rawForm } from '../../tests/api/form.mjs';
import { checkPDFs } from './check.mjs';
import { serverPeak, timeCommand, timeRequest } from './measure.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
process.chdir(root);

// BENCH_QUICK=1: the smallest size of each case and two rounds, to see in a
// few minutes that every bench still runs.
const quick = process.env.BENCH_QUICK === '1';
export const rounds = Number(process.env.BENCH_ROUNDS) || (quick ? 2 : 5);
export const sizes = (all) => (quick ? [all[0]] : all);
export const count = (full, small) => (quick ? small : full);

// The generated inputs and every output live here; removed however the
// bench ends.
export function workDir(name) {
  const dir = mkdtempSync(join(tmpdir(), `tarvelo-bench-${name}-`));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => process.exit(130));
  return dir;
}

// Imported late: the module finds build/tarvelo from the working folder,
// which is the repository's only from here on. A bench cut short takes its
// server with it.
export async function ourServer(env = {}, opts = {}) {
  const { startServer } = await import('../../tests/api/server.mjs');
  const server = await startServer(env, opts);
  process.on('exit', () => server.proc.kill());
  return server;
}

const filesIn = (dir) => readdirSync(dir).sort().map((f) => join(dir, f));

// A peer: argv(out) gives the command line writing into the folder out;
// goal, when given, the ratios to meet against this peer instead of the
// case's.
export function command(name, argv, goal) {
  return {
    name, goal,
    run(out, work) {
      const t = timeCommand(argv(out), work);
      return { ...t, files: filesIn(out) };
    },
  };
}

// A form of files ([filename, bytes]) and plain fields; the output folder is
// added per run.
export function form(files, fields = {}) {
  const parts = [...files.map(([filename, data]) => ({ name: 'files', filename, data })),
    ...Object.entries(fields).map(([name, data]) => ({ name, data: String(data) }))];
  return { type: formType, body: (out) => rawForm([...parts, { name: 'outDir', data: out }]) };
}

// Ours: form (from form()) is built before the clock starts, so that the
// client's own work isn't timed. Answers { skip } when the server doesn't
// have the route yet.
export function api(server, path, form) {
  return {
    name: 'tarvelo',
    async run(out) {
      const res = await timeRequest(server, path, form.body(out), form.type);
      if (res.status === 404) return { skip: `the server has no ${path} yet` };
      let reply;
      try {
        reply = JSON.parse(res.text);
      } catch {
        throw new Error(`${path} answered ${res.status}: ${res.text.slice(0, 200)}`);
      }
      if (res.status !== 200) throw new Error(`${path} answered ${res.status}: ${reply.error}`);
      return { wall: res.wall, cpu: res.cpu, files: reply.files };
    },
  };
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
// Half the range around the median, as a fraction of it.
export const spread = (xs) => (median(xs) ? (Math.max(...xs) - Math.min(...xs)) / 2 / median(xs) : 0);

const secs = (s) => (s < 10 ? s.toFixed(3) : s.toFixed(1)) + ' s';
const mib = (n) => (n / 1048576).toFixed(n < 10 * 1048576 ? 2 : 1) + ' MiB';
const pct = (f) => `±${(f * 100).toFixed(0)}%`;
const ratio = (a, b) => (b > 0 ? a / b : NaN);
const fix = (r) => (Number.isFinite(r) ? r.toFixed(2) : '–');

// The ratios a goal holds to. A time goal holds the CPU time too, where it
// was measured: ours uses both cores where most peers use one, so a
// wall-time ratio alone holds only on an idle machine. A goal that says
// wall holds the wall time alone.
function judged(goal, r) {
  return Object.entries(goal).flatMap(([k, v]) => {
    if (k === 'wall') return [['time', v]];
    if (k === 'time' && r.cpu !== undefined) return [['time', v], ['cpu', v]];
    return [[k, v]];
  });
}

const goalText = (g) => Object.entries(g).map(([k, v]) => `${k === 'time' ? 'time (wall and CPU)' : k} ≤ ${v}`)
  .join(', ') || 'none';

// "met", or the ratios that missed their goal.
function verdict(goal, r) {
  const missed = judged(goal, r).filter(([k, v]) => !(r[k] <= v)).map(([k]) => `${k} ${fix(r[k])}`);
  if (!Object.keys(goal).length) return 'no goal';
  return missed.length ? `MISSED (${missed.join(', ')})` : 'met';
}

function record(row) {
  if (process.env.BENCH_RESULTS) appendFileSync(process.env.BENCH_RESULTS, JSON.stringify(row) + '\n');
}

// One line for a case that can't run, and for the table.
export function skip(bench, name, reason) {
  console.log(`${bench} · ${name}: skipped: ${reason}`);
  record({ bench, case: name, peer: '', verdict: `skipped: ${reason}` });
}

function fail(bench, name, peer, message) {
  console.log(`${bench} · ${name}${peer ? ` · vs ${peer}` : ''}: FAILED: ${message}`);
  record({ bench, case: name, peer, verdict: `FAILED: ${message}` });
}

// Runs a case. ours and peers[i] have run(out, work) → { wall, cpu, files }
// (ours may answer { skip }); check: what checkPDFs needs to know of each
// run's output (pages, parts), or a function of the files and whether
// they are ours (qpdf's warnings fail only ours); goal: the ratios
// to meet ({ time, wall, cpu, size, memory }) against every peer that
// doesn't bring a goal of its own (peers[i].goal); alone: a server started
// for this case only, whose peak memory is then shown.
export async function race({ bench, name, ours, peers, check = {}, goal = {}, work, alone }) {
  const all = [ours, ...peers];
  const samples = new Map(all.map((p) => [p, { wall: [], cpu: [], rss: [], size: 0, first: null }]));
  const judge = typeof check === 'function' ? check : (files, strict) => checkPDFs(files, { ...check, strict });
  try {
    for (let r = 0; r < rounds; r++) {
      // Interleaved, and the order turned each round: neither side always
      // runs on a warm or a cold cache.
      const order = r % 2 ? all : [...peers, ours];
      for (const p of order) {
        const out = mkdtempSync(join(work, 'out-'));
        let res;
        try {
          res = await p.run(out, work);
        } catch (e) {
          throw Object.assign(e, { who: p.name });
        }
        if (res.skip) return skip(bench, name, res.skip);
        const s = samples.get(p);
        s.wall.push(res.wall);
        s.cpu.push(res.cpu);
        if (res.rss) s.rss.push(res.rss);
        // The first round's output is checked whole; later rounds must
        // write as much again.
        if (r === 0) {
          try {
            s.size = judge(res.files, p === ours);
          } catch (e) {
            throw Object.assign(e, { who: p.name, message: `${p.name}'s output: ${e.message}` });
          }
          s.first = res.files.length;
        } else if (res.files.length !== s.first) {
          throw new Error(`${p.name} wrote ${res.files.length} files in round ${r + 1}, ${s.first} in the first`);
        }
        rmSync(out, { recursive: true, force: true });
        for (const f of res.files) rmSync(f, { force: true });
      }
    }
  } catch (e) {
    return fail(bench, name, e.who === ours.name ? '' : e.who, e.message);
  }
  const me = samples.get(ours);
  // Our peak memory means something only for a server that ran this case
  // alone: a bench that starts one per case passes it as alone.
  const peak = alone ? serverPeak(alone.proc.pid) : 0;
  for (const p of peers) {
    const them = samples.get(p);
    report({
      bench, case: name, peer: p.name,
      peerWall: median(them.wall), oursWall: median(me.wall),
      peerSpread: spread(them.wall), oursSpread: spread(me.wall),
      peerCpu: median(them.cpu), oursCpu: median(me.cpu),
      peerSize: them.size, oursSize: me.size,
      ...(peak && { peerRss: median(them.rss), oursRss: peak }),
    }, p.goal ?? goal);
  }
}

// The quantities a line can show: its ratio's name, the row's fields for
// peer and ours, and how to print them.
const quantities = [
  ['time', 'Wall', 'wall', secs],
  ['cpu', 'Cpu', 'cpu', secs],
  ['size', 'Size', 'size', mib],
  ['memory', 'Rss', 'memory', mib],
];

// One line for a measured case, and its row for the table: row holds
// bench, case, peer and, for each quantity measured, peerX and oursX (X one
// of Wall, Cpu, Size, Rss; Wall with peerSpread and oursSpread when there
// were rounds); goal: the ratios to meet, by name.
export function report(row, goal = {}) {
  const parts = [];
  for (const [key, field, label, show] of quantities) {
    const peer = row[`peer${field}`], ours = row[`ours${field}`];
    if (peer === undefined || ours === undefined) continue;
    row[key] = ratio(ours, peer);
    const spreads = key === 'time' && row.peerSpread !== undefined;
    parts.push(`${label} ${show(peer)}${spreads ? ` ${pct(row.peerSpread)}` : ''} → ours ${show(ours)}` +
      `${spreads ? ` ${pct(row.oursSpread)}` : ''} = ${fix(row[key])}`);
  }
  Object.assign(row, { goal: goalText(goal), verdict: verdict(goal, row) });
  const judged = Object.keys(goal).length ? `goal ${row.goal}: ${row.verdict}` : row.verdict;
  console.log(`${row.bench} · ${row.case} · vs ${row.peer}: ${parts.join('; ')}; ${judged}`);
  record(row);
}

// A case timed in the page, which has no peer: the median of times (ms)
// set against the goal (ms) as the peer.
export function reportPageGoal(bench, name, goal, times) {
  report({
    bench, case: name, peer: `goal ${goal} ms`,
    peerWall: goal / 1000, oursWall: median(times) / 1000, peerSpread: 0, oursSpread: spread(times),
  }, { time: 1 });
}

// The table of bench/all: one row per case and peer, the ratios side by side.
export function table(rows) {
  const head = ['bench', 'case', 'vs', 'wall peer', 'wall ours', 'time', 'cpu', 'size', 'memory', 'goal', 'verdict'];
  const cell = (v, show) => (v === undefined ? '' : show(v));
  const lines = rows.map((r) => [r.bench, r.case, r.peer, cell(r.peerWall, secs), cell(r.oursWall, secs),
    cell(r.time, fix), cell(r.cpu, fix), cell(r.size, fix), cell(r.memory, fix), r.goal ?? '', r.verdict]);
  const widths = head.map((h, i) => Math.max(h.length, ...lines.map((l) => l[i].length)));
  const print = (l) => console.log(l.map((c, i) => c.padEnd(widths[i])).join(' | ').trimEnd());
  print(head);
  print(widths.map((w) => '-'.repeat(w)));
  lines.forEach(print);
  console.log('time, cpu, size, memory: ours ÷ peer (below 1 is better)');
}

// A bench's heading: what it races, and how its figures were taken.
export function heading(bench, what, how = `${rounds} rounds each, peer and ours interleaved; medians, ± half their range`) {
  console.log(`${bench}: ${what}`);
  console.log(`${how}; ratios are ours ÷ peer (below 1 is better)`);
}

export { checkPDFs };
