#!/usr/bin/env node
// Checks the layering of the sources from their #include lines: a file may
// include files of its own folder and of the floors below it, never one
// above or beside it, and no chain of includes may lead back to where it
// started. Exits 1 and names each offending include otherwise.
import { readdirSync, readFileSync } from 'node:fs';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// Lowest floor first; folders on one floor know nothing of each other.
const floors = [['base'], ['pdftools', 'textpdf'], ['server'], ['tools'], ['app']];
const floorOf = new Map(floors.flatMap((names, i) => names.map((n) => [n, i])));

const files = [];
for (const folder of floorOf.keys()) {
  let names = [];
  try { names = readdirSync(join(root, folder)); } catch { continue; }
  for (const name of names) if (/\.(h|cpp)$/.test(name)) files.push(`${folder}/${name}`);
}

const includes = new Map();
for (const file of files) {
  const text = readFileSync(join(root, file), 'utf8');
  includes.set(file, [...text.matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)].map((m) => m[1]));
}

const faults = [];
for (const [file, targets] of includes) {
  const from = file.split('/')[0];
  for (const target of targets) {
    const to = target.split('/')[0];
    if (!floorOf.has(to)) continue;  // generated or library headers
    if (to === from) continue;
    if (floorOf.get(to) >= floorOf.get(from)) faults.push(`${file} includes ${target}: ${to}/ is not below ${from}/`);
  }
}

// Include cycles between files, whatever their folders.
const state = new Map();  // 1 while on the path, 2 when done
const path = [];
function visit(file) {
  state.set(file, 1);
  path.push(file);
  for (const next of includes.get(file) || []) {
    if (!includes.has(next)) continue;
    if (state.get(next) === 1) faults.push(`include cycle: ${[...path.slice(path.indexOf(next)), next].join(' -> ')}`);
    else if (!state.has(next)) visit(next);
  }
  path.pop();
  state.set(file, 2);
}
for (const file of includes.keys()) if (!state.has(file)) visit(file);

if (faults.length) {
  for (const f of faults) console.error(f);
  process.exit(1);
}
console.log(`layers hold: ${files.length} files, ${floors.map((f) => f.join('+')).join(' < ')}`);
