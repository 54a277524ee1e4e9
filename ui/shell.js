// The shell and the run flow: tabs, the tool grid, overlays and the pop-up,
// one run from the button to its result, and the output folder.

import { ENDPOINT, KIND_WORD, MARK, PRIMARY, TOOLS, svg } from './catalogue.js';
import { Cancelled, api, upload } from './api.js';
import { renderFiles, renderOptions } from './files.js';
import { runPdfToImages, runPdfToText } from './inpage.js';
import { pagePlan } from './organize.js';
import { passwordOf } from './passwords.js';
import { $, esc, state } from './state.js';
import { setProgress, setStatus } from './status.js';

function renderNav() {
  const tab = (t, extra) => `<button type="button" class="navbtn${t === state.tool ? ' on' : ''}${extra ? ' extra' : ''}" data-id="${t.id}" title="${esc(t.name)}"${t === state.tool ? ' aria-current="page"' : ''}>${svg(t.icon)}<span class="nm">${esc(t.name)}</span></button>`;
  const primary = PRIMARY.map((id) => TOOLS.find((t) => t.id === id));
  $('toolnav').innerHTML = primary.map((t) => tab(t, false)).join('') + (primary.includes(state.tool) ? '' : tab(state.tool, true));
  $('toolGrid').innerHTML = TOOLS.map((t) => `<button type="button" class="tcard${t === state.tool ? ' on' : ''}" data-id="${t.id}"${t === state.tool ? ' aria-current="true"' : ''}>
      <span class="tile">${svg(t.icon)}</span><span class="tcard-text"><b>${esc(t.name)}</b><small>${esc(t.desc)}</small></span></button>`).join('');
}

const focusBack = {};

export function openOverlay(id) {
  const o = $(id);
  focusBack[id] = document.activeElement;
  o.hidden = false;
  (o.querySelector('.tcard.on') || o.querySelector('.btn.primary') || o.querySelector('button'))?.focus();
}

export function closeOverlay(id) {
  const o = $(id);
  if (o.hidden) return;
  o.hidden = true;
  focusBack[id]?.focus?.();
}

function popup({ ok, title, note, actions }) {
  $('pop').querySelector('.pop').classList.toggle('err', !ok);
  $('popIc').innerHTML = `<svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="#fff" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round">${ok ? MARK.ok : MARK.err}</svg>`;
  $('popTitle').textContent = title;
  $('popNote').textContent = note || '';
  $('popActions').replaceChildren(...actions.map((a) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = a.primary ? 'btn primary' : 'btn';
    b.textContent = a.label;
    b.addEventListener('click', () => {
      closeOverlay('pop');
      a.run?.();
    });
    return b;
  }));
  openOverlay('pop');
}

export function scrollToTop() {
  document.querySelector('.main').scrollTo({ top: 0, behavior: 'smooth' });
}

export function selectTool(id) {
  const next = TOOLS.find((t) => t.id === id);
  if (!next) return;
  if (next.kind !== state.tool.kind) state.files = [];
  state.tool = next;
  state.opts = {};
  for (const o of state.tool.opts) state.opts[o.key] = o.def ?? '';
  $('toolGroup').textContent = state.tool.group;
  $('toolTitle').textContent = state.tool.name;
  $('toolDesc').textContent = state.tool.desc;
  $('goTopLabel').textContent = state.tool.go;
  $('goLabel').textContent = state.tool.go;
  $('picker').accept = state.tool.accept;
  $('dropTitle').textContent = `Drop ${KIND_WORD[state.tool.kind]} here`;
  $('dropHint').textContent = state.tool.accept.replaceAll('.', '').toUpperCase().split(',').join(' · ');
  $('result').hidden = true;
  setStatus('');
  renderNav();
  renderOptions();
  renderFiles();
}

export async function go() {
  if (state.busy || !state.files.length) return;
  // Disabling the pressed button takes the focus away; it comes back at the
  // end so that the pop-up can return it there when it closes.
  const from = document.activeElement;
  state.busy = true;
  state.run = new AbortController();
  $('goBtn').disabled = $('goTop').disabled = true;
  $('cancel').hidden = false;
  $('result').hidden = true;
  setStatus('Starting…');
  setProgress(0.05);
  const finish = () => {
    state.busy = false;
    state.run = null;
    $('cancel').hidden = true;
    setProgress();
    renderFiles();
    if (document.activeElement === document.body) from?.focus({ preventScroll: true });
  };
  let r;
  try {
    const run = { pdf2img: runPdfToImages, pdf2txt: runPdfToText }[state.tool.id] || runServer;
    r = await run(state.run.signal);
    setProgress(1);
  } catch (e) {
    finish();
    stopped(e);
    return;
  }
  finish();
  showResult(r);
  setStatus('');
  const summary = r.note || `${r.files.length} file(s) created`;
  popup({
    ok: true,
    title: 'Conversion complete',
    note: `${summary}. Saved in ${where(r)}`,
    actions: [
      { label: 'Open folder', primary: true, run: openFolder },
      { label: 'Show files', run: () => $('result').scrollIntoView({ behavior: 'smooth', block: 'start' }) },
      { label: 'Convert more', run: convertMore },
    ],
  });
  $('result').scrollIntoView({ behavior: 'smooth', block: 'start' });
}

// A run that ended early: a failure or a Cancel. Files of an in-page run
// saved before it stopped (e.saved) are shown with the reason.
function stopped(e) {
  const saved = e?.saved?.files.length ? e.saved : null;
  if (saved) showResult(saved);
  const kept = saved ? `${saved.files.length} file(s) saved before it stopped, in ${where(saved)}.` : '';
  if (e instanceof Cancelled) {
    setStatus(`Cancelled. ${kept || 'Nothing was saved.'}`);
    return;
  }
  const message = e?.message || String(e);
  setStatus(message, true);
  const ok = { label: 'OK', primary: true };
  popup({
    ok: false,
    title: "That didn't work",
    note: saved ? `${message} ${kept}` : message,
    actions: saved ? [ok, { label: 'Open folder', run: openFolder }] : [ok],
  });
}

// The upload is the first 5 to 35 % of a server run, the work the rest.
function runServer(signal) {
  const form = new FormData();
  // A protected PDF's password goes with it as password<i>, i its place.
  state.files.forEach((f, i) => {
    form.append('files', f, f.name);
    if (passwordOf(f)) form.append(`password${i}`, passwordOf(f));
  });
  for (const o of state.tool.opts) form.append(o.key, String(state.opts[o.key]));
  for (const [k, v] of state.tool.fields?.({ pagePlan }) ?? []) form.append(k, v);
  if (state.outDir) form.append('outDir', state.outDir);
  setStatus('Sending files…');
  return upload('/api/' + ENDPOINT[state.tool.id], form, (sent) => {
    setProgress(0.05 + 0.3 * sent);
    if (sent === 1) setStatus('Working…');
  }, signal);
}

// The folders a result went to: a server tool's one, or one per job of an
// in-page run.
const foldersOf = (r) => [...new Set(r.dirs || [r.dir])];

// The deepest folder that holds all of them.
function commonParent(paths) {
  const split = paths.map((p) => p.split(/[\\/]/));
  const shared = [];
  for (let i = 0; split.every((parts) => i < parts.length && parts[i] === split[0][i]); i++) shared.push(split[0][i]);
  return shared.join(paths[0].includes('\\') ? '\\' : '/') || paths[0].slice(0, 1);
}

function where(r) {
  const dirs = foldersOf(r);
  return dirs.length === 1 ? shortDir(dirs[0]) : `${dirs.length} folders in ${shortDir(commonParent(dirs))}`;
}

function showResult(r) {
  const dirs = foldersOf(r);
  state.lastDir = dirs.length === 1 ? dirs[0] : commonParent(dirs);
  $('resultNote').textContent = r.note || '';
  $('resultDir').textContent = dirs.length === 1 ? `Saved in ${dirs[0]}` : `Saved in ${dirs.length} folders in ${state.lastDir}: ${dirs.map(lastName).join(', ')}`;
  const shown = r.files.slice(0, 50);
  $('resultFiles').innerHTML = shown.map((p) => `<li><span class="fname" title="${esc(p)}">${esc(lastName(p))}</span>
      <button type="button" class="link" data-path="${esc(p)}" aria-label="Show ${esc(lastName(p))}">Show</button></li>`).join('')
    + (r.files.length > shown.length ? `<li class="more">…and ${r.files.length - shown.length} more</li>` : '');
  $('result').hidden = false;
}

export function openFolder() {
  api('/api/open?path=' + encodeURIComponent(state.lastDir)).catch((e) => setStatus(e.message, true));
}

export function convertMore() {
  state.files = [];
  $('result').hidden = true;
  setStatus('');
  renderFiles();
  scrollToTop();
  $('drop').focus({ preventScroll: true });
}

// ---- Output folder ---------------------------------------------------------

// Paths are shown with the separator they came with: "\" on Windows, "/" here.
function lastTwo(path) {
  const parts = path.split(/[\\/]/).filter(Boolean);
  if (parts.length <= 2) return null;
  const sep = path.includes('\\') ? '\\' : '/';
  return { sep, tail: parts.slice(-2).join(sep) };
}

const lastName = (path) => path.split(/[\\/]/).pop();

function shortDir(path) {
  return lastTwo(path)?.tail ?? path;
}

export function showDir(path) {
  const cut = lastTwo(path);
  const el = $('outDir');
  el.textContent = cut ? `…${cut.sep}${cut.tail}` : path;
  el.title = path;
}

export function changeDir() {
  api('/api/choose-folder')
    .then((r) => {
      if (!r.dir) return;
      state.outDir = r.dir;
      showDir(r.dir);
    })
    .catch((e) => setStatus(e.message, true));
}
