// The options of the chosen tool and its list of files: each row with a
// small picture of the file, moved by dragging or with Alt+Up/Down.

import { announce } from './announce.js';
import { svg } from './catalogue.js';
import { dragSort, moveItem } from './dragsort.js';
import { retryPages, syncPages } from './organize.js';
import { lockOf, passwordOf, setPassword } from './passwords.js';
import { $, esc, state } from './state.js';
import { setStatus } from './status.js';
import { copyCanvas, imagePicture, letGo, pdfPicture } from './thumbs.js';
import { checkImage, judge, judged, pdfTrouble, whyNot } from './verdicts.js';

// An option's label or placeholder: text, or text that depends on the
// other options (one field serving two modes).
const shown = (text) => (typeof text === 'function' ? text(state.opts) : text);

export function renderOptions() {
  const box = $('options');
  box.replaceChildren();
  for (const o of state.tool.opts) {
    if (o.show && !o.show(state.opts)) continue;
    const label = shown(o.label);
    // A field of several controls names each of them itself.
    const field = document.createElement(['seg', 'checks', 'password'].includes(o.type) ? 'div' : 'label');
    field.className = o.type === 'check' ? 'check' : 'field';
    if (o.type === 'check') {
      field.innerHTML = `<input type="checkbox"> ${esc(label)}`;
      const tick = field.querySelector('input');
      tick.checked = state.opts[o.key];
      tick.addEventListener('change', () => { state.opts[o.key] = tick.checked; });
    } else if (o.type === 'seg') {
      field.innerHTML = `<span class="lbl">${esc(label)}</span><div class="seg${o.choices.length > 3 ? ' many' : ''}" role="group" aria-label="${esc(label)}" data-k="${o.key}">${
        o.choices.map(([v, l]) => `<button type="button" data-v="${esc(v)}" aria-pressed="${v === state.opts[o.key]}"${v === state.opts[o.key] ? ' class="on"' : ''}>${esc(l)}</button>`).join('')}</div>`;
      field.querySelector('.seg').addEventListener('click', (e) => {
        const b = e.target.closest('button[data-v]');
        if (!b) return;
        state.opts[o.key] = b.dataset.v;
        renderOptions();
        // The fields were rebuilt: keep the keyboard on the chosen segment.
        $('options').querySelector(`.seg[data-k="${o.key}"] [data-v="${b.dataset.v}"]`).focus();
      });
    } else if (o.type === 'checks') {
      field.innerHTML = `<span class="lbl">${esc(label)}</span><div class="checks" role="group" aria-label="${esc(label)}">${
        o.choices.map(([v, l]) => `<label class="check"><input type="checkbox" value="${esc(v)}"${state.opts[o.key].includes(v) ? ' checked' : ''}> ${esc(l)}</label>`).join('')}</div>`;
      field.addEventListener('change', () => {
        state.opts[o.key] = [...field.querySelectorAll('input:checked')].map((i) => i.value);
      });
    } else if (o.type === 'password') {
      passwordField(field, o);
    } else if (o.type === 'select') {
      field.innerHTML = `<span class="lbl">${esc(label)}</span><select class="input" data-k="${o.key}">${
        o.choices.map(([v, l]) => `<option value="${esc(v)}"${v === state.opts[o.key] ? ' selected' : ''}>${esc(l)}</option>`).join('')}</select>`;
      const list = field.querySelector('select');
      list.addEventListener('change', () => {
        state.opts[o.key] = list.value;
        // Other fields may show or hide with the choice.
        renderOptions();
        $('options').querySelector(`select[data-k="${o.key}"]`).focus();
      });
    } else if (o.type === 'file') {
      fileField(field, o);
    } else {
      field.innerHTML = `<span class="lbl">${esc(label)}</span><input class="input">`;
      const input = field.querySelector('input');
      input.type = o.type;
      if (o.type === 'number') Object.assign(input, { min: o.min, max: o.max, step: o.step ?? 1 });
      input.placeholder = shown(o.ph) || '';
      input.value = state.opts[o.key];
      input.addEventListener('input', () => { state.opts[o.key] = input.value; });
    }
    box.append(field);
    // A hint under the field says what it does, or what its chosen choice
    // does, and is read with its control; outside a label, which would
    // take it into the control's name.
    const hint = o.hints?.[state.opts[o.key]] ?? o.hint;
    if (hint) {
      const note = document.createElement('span');
      Object.assign(note, { className: 'hint', id: `hint-${o.key}`, textContent: hint });
      if (field.tagName === 'LABEL') field.after(note);
      else field.append(note);
      field.querySelector('input, select, .seg')?.setAttribute('aria-describedby', note.id);
    }
  }
  if (state.tool.note) {
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = state.tool.note;
    box.append(hint);
  }
}

// A file of the options' own, such as a picture to stamp, kept as a File
// (null until one is chosen); fields drawn again show it again.
function fileField(field, o) {
  field.innerHTML = `<span class="lbl">${esc(o.label)}</span><input class="input" type="file" accept="${esc(o.accept)}">`;
  const input = field.querySelector('input');
  if (state.opts[o.key]) {
    const kept = new DataTransfer();
    kept.items.add(state.opts[o.key]);
    input.files = kept.files;
  }
  input.addEventListener('change', () => { state.opts[o.key] = input.files[0] ?? null; });
}

// A password typed twice, masked until its Show button is pressed. The
// second typing is kept beside the option (key + 'Again'), which is not
// sent: a run whose two typings differ is refused (unmatched).
function passwordField(field, o) {
  const id = `opt-${o.key}`;
  field.innerHTML = `<label class="lbl" for="${id}">${esc(o.label)}</label>
    <span class="pw-pair"><input class="input" id="${id}" type="password" autocomplete="new-password" placeholder="${esc(o.ph || '')}">
    <button type="button" class="icon-btn" aria-pressed="false" title="Show" aria-label="Show ${esc(o.label)}">${svg('eye')}</button></span>
    <input class="input" type="password" autocomplete="new-password" placeholder="Type it again" aria-label="${esc(o.label)}, again">`;
  const [first, again] = field.querySelectorAll('input');
  const typed = [[first, o.key], [again, `${o.key}Again`]];
  for (const [input, key] of typed) {
    input.value = state.opts[key] ?? '';
    input.addEventListener('input', () => { state.opts[key] = input.value; });
  }
  const show = field.querySelector('button');
  show.addEventListener('click', () => {
    const shown = show.getAttribute('aria-pressed') !== 'true';
    show.setAttribute('aria-pressed', String(shown));
    show.title = shown ? 'Hide' : 'Show';
    for (const [input] of typed) input.type = shown ? 'text' : 'password';
  });
}

// The page's refusal of a run whose password was typed differently the
// second time, or null.
export function unmatched() {
  const o = state.tool.opts.find((p) => p.type === 'password' && (state.opts[p.key] ?? '') !== (state.opts[`${p.key}Again`] ?? ''));
  return o ? `The two entries of "${o.label}" don't match. Type the same password in both fields.` : null;
}

function fmtSize(bytes) {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

const lastPart = (name) => name.split('.').pop();

export function addFiles(list) {
  const accepted = state.tool.accept.split(',');
  const bad = [];
  for (const f of list) {
    if (accepted.includes('.' + lastPart(f.name).toLowerCase())) state.files.push(f);
    else bad.push(f);
  }
  $('result').hidden = true;
  renderFiles();
  if (bad.length) {
    setStatus(`Skipped ${bad.length} file(s) this tool can't use: ` + bad.slice(0, 3).map((f) => f.name).join(', '), true);
  }
}

// Pictures of listed files, drawn once each: null while being drawn,
// {canvas, pages} when done, {lock} when it needs a password (lockOf),
// {} when the file can't be drawn.
const pictures = new WeakMap();
const PICTURE_SIDE = 42;
let typingIn = null;  // the file whose password field keeps the keyboard

function wantPicture(file) {
  if (pictures.has(file)) return;
  const kind = state.tool.kind;
  const draw = { pdf: pdfPicture, img: imagePicture }[kind];
  if (!draw) return;
  pictures.set(file, null);
  const drawn = draw(file, PICTURE_SIDE).catch((e) => ({ lock: lockOf(e), trouble: e }));
  // A PDF that pdf.js can't open is one the run can't use; a protected
  // one waits for its password.
  if (kind === 'pdf') {
    judge(file, drawn.then((p) => (p.trouble && !p.lock ? pdfTrouble(file) : null)), () => showVerdict(file));
  } else if (!judged(file)) {
    judge(file, checkImage(file), () => showVerdict(file));
  }
  drawn.then((p) => pictures.set(file, p)).then(() => showPictures(file));
}

// Says on each row of file why it can't be used, once that is known.
function showVerdict(file) {
  for (const row of $('files').querySelectorAll('.file')) {
    if (state.files[Number(row.dataset.i)] === file) row.querySelector('.why').textContent = whyNot(file) ?? '';
  }
}

// The password typed for file opens it again: its picture, its pages.
// With Enter the keyboard stays in the field; leaving the field lets it go
// where it was going.
function tryPassword(file, password, stay) {
  setPassword(file, password);
  // A document's password is tried by the next run; a PDF's opens it here.
  if (state.tool.kind !== 'pdf') return;
  if (stay) typingIn = file;
  pictures.delete(file);
  letGo(file);
  retryPages(file);
  // A row button the keyboard moved on to is drawn again: it keeps the focus.
  const to = document.activeElement?.closest?.('#files [data-a]');
  renderFiles();
  if (to) $('files').querySelector(`[data-a="${to.dataset.a}"][data-i="${to.dataset.i}"]`)?.focus();
}

// In place of the picture of a protected PDF, a field for its password,
// and why a password it was given didn't open it.
function askPassword(row, file, lock) {
  if (row.querySelector('.pw')) return;
  const box = document.createElement('span');
  box.className = 'pw';
  const id = `pw-msg-${row.dataset.i}`;
  box.innerHTML = `<input type="password" class="input" autocomplete="off" placeholder="Password" aria-label="Password for ${esc(file.name)}" aria-describedby="${id}">
    <span class="pw-msg${lock === 'wrong' ? ' bad' : ''}" id="${id}" ${lock === 'wrong' ? 'role="alert"' : ''}>${
  lock === 'wrong' ? `Wrong password for ${esc(file.name)}. Try again.` : 'Password-protected: type its password.'}</span>`;
  const input = box.querySelector('input');
  // What is typed counts at once, so that a run started without Enter, or
  // after leaving the field, sends it; rows drawn again show it again.
  input.value = passwordOf(file) ?? '';
  input.addEventListener('input', () => setPassword(file, input.value));
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    tryPassword(file, input.value, true);
  });
  // Leaving the field tries it too, once the click that left it has done
  // its work: drawing the rows again at once would take the clicked
  // button away from under the pointer.
  input.addEventListener('change', () => setTimeout(() => {
    if (!state.busy && pictures.get(file)?.lock) tryPassword(file, passwordOf(file) ?? '', false);
  }));
  row.querySelector('.file-text').append(box);
  if (typingIn === file) {
    typingIn = null;
    input.focus();
  }
}

// A server run refused a protected document, which the page can't tell
// by itself (message names it as the server quotes names): its row asks
// for the password as a protected PDF's does, sent with the next run.
export function askForPasswordOf(message) {
  for (const f of new Set(state.files)) {
    const name = JSON.stringify(f.name);
    const lock = message.startsWith(`${name} is password-protected`) ? 'needed'
      : message === `wrong password for ${name}` ? 'wrong' : null;
    if (!lock || state.tool.kind === 'pdf') continue;
    pictures.set(f, { lock });
    typingIn = f;
    renderFiles();
  }
}

// Puts the picture of file, or its password field, into each of its rows.
function showPictures(file) {
  const p = pictures.get(file);
  if (!p?.canvas && !p?.lock) return;
  for (const row of $('files').querySelectorAll('.file')) {
    if (state.files[Number(row.dataset.i)] !== file || row.querySelector('canvas')) continue;
    if (p.lock) {
      askPassword(row, file, p.lock);
      continue;
    }
    row.querySelector('.thumb').prepend(copyCanvas(p.canvas));
    row.querySelector('.thumb').classList.add('has-pic');
    if (p.pages) row.querySelector('.pages').textContent = ` · ${p.pages} ${p.pages === 1 ? 'page' : 'pages'}`;
  }
}

export function renderFiles() {
  const last = state.files.length - 1;
  const btn = (a, i, title, icon, off) =>
    `<button type="button" class="icon-btn" data-a="${a}" data-i="${i}" title="${title}" aria-label="${title} ${esc(state.files[i].name)}"${off ? ' disabled' : ''}>${svg(icon)}</button>`;
  $('files').innerHTML = state.files.map((f, i) => `<li class="file" tabindex="0" data-i="${i}" aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown">
      <span class="grip" title="Drag to move">${svg('grip')}</span>
      <span class="thumb"><span class="badge ${state.tool.kind}">${esc(lastPart(f.name).slice(0, 4).toUpperCase())}</span></span>
      <span class="file-text"><b class="name" title="${esc(f.name)}">${esc(f.name)}</b><span class="meta"><span class="size">${fmtSize(f.size)}</span><span class="pages"></span></span><span class="why">${esc(whyNot(f) ?? '')}</span></span>
      <span class="row-btns">${state.tool.ordered ? btn('up', i, 'Move up', 'up', i === 0) + btn('down', i, 'Move down', 'down', i === last) : ''}${btn('rm', i, 'Remove', 'x', false)}</span>
    </li>`).join('');
  // The page grid first: it opens the documents the pictures can share.
  syncPages();
  for (const f of new Set(state.files)) {
    wantPicture(f);
    showPictures(f);
  }

  $('filesBar').hidden = !state.files.length;
  const total = state.files.reduce((sum, f) => sum + f.size, 0);
  $('filesCount').textContent = `${state.files.length} ${state.files.length === 1 ? 'file' : 'files'} · ${fmtSize(total)}`;

  const min = state.tool.min || 1;
  $('goBtn').disabled = $('goTop').disabled = state.busy || state.files.length < min;
  if (state.files.length && state.files.length < min) setStatus(`Add at least ${min} files.`);
  else if (!state.busy && !$('status').classList.contains('err')) setStatus('');
}

// Moves the file at from to before index to, and tells where it went.
function moveFile(from, to) {
  const at = moveItem(state.files, from, to);
  setStatus('');
  renderFiles();
  announce(`${state.files[at].name} moved to position ${at + 1} of ${state.files.length}`);
  return at;
}

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// Dragging and keyboard moves of rows, and the sort action beside "Clear all".
export function attachList() {
  const list = $('files');
  dragSort(list, { selector: '.file', drop: moveFile, allowed: () => !state.busy });
  list.addEventListener('keydown', (e) => {
    const row = e.target.closest('.file');
    if (!row || e.target !== row || !e.altKey || state.busy) return;
    const i = Number(row.dataset.i);
    const j = { ArrowUp: i - 1, ArrowDown: i + 1 }[e.key];
    if (j === undefined) return;
    e.preventDefault();
    if (j < 0 || j >= state.files.length) return;
    const at = moveFile(i, j > i ? j + 1 : j);
    list.querySelector(`.file[data-i="${at}"]`).focus();
  });
  const sort = document.createElement('button');
  sort.id = 'sortBtn';
  sort.type = 'button';
  sort.className = 'link';
  sort.textContent = 'Sort by name';
  sort.addEventListener('click', () => {
    if (state.busy) return;
    state.files.sort((a, b) => byName.compare(a.name, b.name));
    setStatus('');
    renderFiles();
    announce('Files sorted by name');
  });
  $('clearBtn').before(sort);
}

export function editList(e) {
  const b = e.target.closest('button[data-a]');
  if (!b || state.busy) return;
  const i = Number(b.dataset.i);
  const j = { up: i - 1, down: i + 1 }[b.dataset.a];
  if (b.dataset.a === 'rm') state.files.splice(i, 1);
  else [state.files[i], state.files[j]] = [state.files[j], state.files[i]];
  setStatus('');
  renderFiles();
  // The rows were rebuilt: keep the keyboard with the moved file, or near the removed one.
  const at = b.dataset.a === 'rm' ? Math.min(i, state.files.length - 1) : j;
  ($('files').querySelector(`[data-a="${b.dataset.a}"][data-i="${at}"]:enabled`)
    || $('files').querySelector(`[data-a="rm"][data-i="${at}"]`)
    || $('drop')).focus();
}
