// The shell and the run flow: tabs, the tool grid, overlays and the pop-up,
// one run from the button to its result, and the output folder.

import { ENDPOINT, KIND_WORD, MARK, PRIMARY, TOOLS, svg } from './catalogue.js';
import { api } from './api.js';
import { renderFiles, renderOptions } from './files.js';
import { runPdfToImages, runPdfToText } from './inpage.js';
import { $, esc, state } from './state.js';
import { setProgress, setStatus } from './status.js';

function renderNav() {
  const tab = (t, extra) => `<button type="button" class="navbtn${t === state.tool ? ' on' : ''}${extra ? ' extra' : ''}" data-id="${t.id}" title="${esc(t.name)}">${svg(t.icon)}<span class="nm">${esc(t.name)}</span></button>`;
  const primary = PRIMARY.map((id) => TOOLS.find((t) => t.id === id));
  $('toolnav').innerHTML = primary.map((t) => tab(t, false)).join('') + (primary.includes(state.tool) ? '' : tab(state.tool, true));
  $('toolGrid').innerHTML = TOOLS.map((t) => `<button type="button" class="tcard${t === state.tool ? ' on' : ''}" data-id="${t.id}">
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
  $('goBtn').disabled = $('goTop').disabled = true;
  $('result').hidden = true;
  setStatus('Starting…');
  setProgress(0.05);
  const finish = () => {
    state.busy = false;
    setProgress();
    renderFiles();
    if (document.activeElement === document.body) from?.focus({ preventScroll: true });
  };
  let r;
  try {
    const run = { pdf2img: runPdfToImages, pdf2txt: runPdfToText }[state.tool.id] || runServer;
    r = await run();
    setProgress(1);
  } catch (e) {
    finish();
    const message = e?.message || String(e);
    setStatus(message, true);
    popup({ ok: false, title: "That didn't work", note: message, actions: [{ label: 'OK', primary: true }] });
    return;
  }
  finish();
  showResult(r);
  setStatus('');
  const summary = r.note || `${r.files.length} file(s) created`;
  popup({
    ok: true,
    title: 'Conversion complete',
    note: `${summary}. Saved in ${shortDir(r.dir)}`,
    actions: [
      { label: 'Open folder', primary: true, run: openFolder },
      { label: 'Show files', run: () => $('result').scrollIntoView({ behavior: 'smooth', block: 'start' }) },
      { label: 'Convert more', run: convertMore },
    ],
  });
  $('result').scrollIntoView({ behavior: 'smooth', block: 'start' });
}

async function runServer() {
  const form = new FormData();
  for (const f of state.files) form.append('files', f, f.name);
  for (const o of state.tool.opts) form.append(o.key, String(state.opts[o.key]));
  for (const [k, v] of state.tool.fields?.(state) ?? []) form.append(k, v);
  if (state.outDir) form.append('outDir', state.outDir);
  setStatus('Working…');
  setProgress(0.35);
  return api('/api/' + ENDPOINT[state.tool.id], { method: 'POST', body: form });
}

function showResult(r) {
  state.lastDir = r.dir;
  $('resultNote').textContent = r.note || '';
  const shown = r.files.slice(0, 50);
  $('resultFiles').innerHTML = shown.map((p) => `<li><span class="fname" title="${esc(p)}">${esc(p.split(/[\\/]/).pop())}</span>
      <button type="button" class="link" data-path="${esc(p)}">Show</button></li>`).join('')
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
