// The shell and the run flow: tabs, the tool grid, overlays and the pop-up,
// one run from the button to its result, and the output folder.

import { ENDPOINT, KIND_WORD, MARK, PRIMARY, TOOLS, svg } from './catalogue.js';
import { Cancelled, api, upload } from './api.js';
import { askForPasswordOf, renderFiles, renderOptions, unmatched } from './files.js';
import { runPdfToImages, runPdfToText } from './inpage.js';
import { pagePlan } from './organize.js';
import { passwordOf } from './passwords.js';
import { commonParent, fitMiddle, lastName, middle, userPath } from './paths.js';
import { refusal, unusable } from './verdicts.js';
import { $, esc, state } from './state.js';
import { setProgress, setStatus } from './status.js';

function renderNav() {
  const tab = (t, extra) => `<button type="button" class="navbtn${t === state.tool ? ' on' : ''}${extra ? ' extra' : ''}" data-id="${t.id}" title="${esc(t.name)}"${t === state.tool ? ' aria-current="page"' : ''}>${svg(t.icon)}<span class="nm">${esc(t.name)}</span></button>`;
  const primary = PRIMARY.map((id) => TOOLS.find((t) => t.id === id));
  $('toolnav').innerHTML = primary.map((t) => tab(t, false)).join('') + (primary.includes(state.tool) ? '' : tab(state.tool, true));
  $('toolnav').querySelector('.on').scrollIntoView({ block: 'nearest', inline: 'nearest' });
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
    const mismatch = unmatched();
    if (mismatch) throw new Error(mismatch);
    const whys = await unusable(state.files);
    if (whys.length) throw new Error(refusal(whys));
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
  askForPasswordOf(message);
  const ok = { label: 'OK', primary: true };
  popup({
    ok: false,
    title: "That didn't work",
    note: saved ? `${message} ${kept}` : message,
    actions: saved ? [ok, { label: 'Open folder', run: openFolder }] : [ok],
  });
}

// The upload is the first 5 to 35 % of a server run, the work the rest:
// while the server works, the page asks it every so often how far the run
// has come and what it is doing, under an id of the page's own.
const POLL_MS = 300;

function followServer(id, signal) {
  let timer = null;
  let stopped = false;
  const poll = async () => {
    try {
      const p = await api(`/api/progress?id=${id}`);
      if (stopped || signal.aborted) return;
      setProgress(0.35 + 0.63 * p.fraction);
      if (p.what) setStatus(`${p.what[0].toUpperCase()}${p.what.slice(1)}…`);
    } catch {
      // A missed reading is made up by the next one.
    }
    if (!stopped) timer = setTimeout(poll, POLL_MS);
  };
  return {
    start() { if (!timer && !stopped) timer = setTimeout(poll, POLL_MS); },
    stop() { stopped = true; clearTimeout(timer); },
  };
}

async function runServer(signal) {
  const form = new FormData();
  // A protected PDF's password goes with it as password<i>, i its place.
  state.files.forEach((f, i) => {
    form.append('files', f, f.name);
    if (passwordOf(f)) form.append(`password${i}`, passwordOf(f));
  });
  // A local option only shapes the fields its tool's fields() makes.
  for (const o of state.tool.opts) if (!o.local) form.append(o.key, String(state.opts[o.key]));
  for (const [k, v] of state.tool.fields?.({ pagePlan, opts: state.opts }) ?? []) form.append(k, v);
  if (state.outDir) form.append('outDir', state.outDir);
  setStatus('Sending files…');
  const id = crypto.randomUUID();
  const follow = followServer(id, signal);
  try {
    return await upload(`/api/${ENDPOINT[state.tool.id]}`, form, (sent) => {
      setProgress(0.05 + 0.3 * sent);
      if (sent === 1) {
        setStatus('Working…');
        follow.start();
      }
    }, signal, { 'X-Progress': id });
  } finally {
    follow.stop();
  }
}

// The folders a result went to: a server tool's one, or one per job of an
// in-page run.
const foldersOf = (r) => [...new Set(r.dirs || [r.dir])];

function where(r) {
  const dirs = foldersOf(r);
  return dirs.length === 1 ? userPath(dirs[0]) : `${dirs.length} folders in ${userPath(commonParent(dirs))}`;
}

// Files whose paths differ only in their numbers (the parts of a split)
// go by those numbers, as a person counts: 2 before 10. Files of other
// names keep the order they came in.
const byNumbers = new Intl.Collator(undefined, { numeric: true });

function inCountingOrder(paths) {
  const runs = new Map();
  for (const p of paths) {
    const shape = p.replace(/\d+/g, '#');
    if (!runs.has(shape)) runs.set(shape, []);
    runs.get(shape).push(p);
  }
  return [...runs.values()].flatMap((run) => run.sort(byNumbers.compare));
}

// A listed name longer than this loses its middle, so that the page
// number at its end stays in sight.
const NAME_CHARS = 44;

function showResult(r) {
  const dirs = foldersOf(r);
  state.lastDir = dirs.length === 1 ? dirs[0] : commonParent(dirs);
  $('resultNote').textContent = r.note || '';
  fitMiddle($('resultDir'), dirs.length === 1 ? `Saved in ${userPath(dirs[0])}`
    : `Saved in ${dirs.length} folders in ${userPath(state.lastDir)}: ${dirs.map(lastName).join(', ')}`);
  const files = inCountingOrder(r.files);
  const shown = files.slice(0, 50);
  $('resultFiles').innerHTML = shown.map((p) => `<li><span class="fname" title="${esc(p)}">${esc(middle(lastName(p), NAME_CHARS))}</span>
      <button type="button" class="link" data-path="${esc(p)}" aria-label="Show ${esc(lastName(p))}">Show</button></li>`).join('')
    + (files.length > shown.length ? `<li class="more">…and ${files.length - shown.length} more</li>` : '');
  $('result').hidden = false;
}

export function openFolder() {
  const dir = state.lastDir;
  setStatus(`Opening ${userPath(dir)}…`);
  api('/api/open?path=' + encodeURIComponent(dir)).then(() => setStatus(''), (e) => {
    setStatus(e.message, true);
    popup({
      ok: false,
      title: "Couldn't open the folder",
      note: `${e.message}. Your files are in ${dir}`,
      actions: [{ label: 'OK', primary: true }],
    });
  });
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

export function showDir(path) {
  state.shownDir = path;
  fitMiddle($('outDir'), userPath(path));
}

function useDir(dir) {
  state.outDir = dir;
  showDir(dir);
}

// Where no folder picker can start, the folder is typed instead.
function typeDir(why) {
  $('dirForm').hidden = false;
  $('dirWhy').textContent = `${why[0].toUpperCase()}${why.slice(1)}. Type the folder instead.`;
  const input = $('dirInput');
  input.value = state.shownDir || '';
  input.focus();
  input.select();
}

function closeDirForm() {
  $('dirForm').hidden = true;
  $('changeDir').focus();
}

export function attachDirForm() {
  $('dirForm').addEventListener('submit', (e) => {
    e.preventDefault();
    const dir = $('dirInput').value.trim();
    if (dir) useDir(dir);
    closeDirForm();
  });
  $('dirCancel').addEventListener('click', closeDirForm);
}

export function changeDir() {
  api('/api/choose-folder')
    .then((r) => {
      if (r.dir) useDir(r.dir);
    })
    .catch((e) => typeDir(e.message));
}
