// The options of the chosen tool and its list of files.

import { svg } from './catalogue.js';
import { $, esc, state } from './state.js';
import { setStatus } from './status.js';

export function renderOptions() {
  const box = $('options');
  box.replaceChildren();
  for (const o of state.tool.opts) {
    if (o.show && !o.show(state.opts)) continue;
    const field = document.createElement(o.type === 'seg' ? 'div' : 'label');
    field.className = o.type === 'check' ? 'check' : 'field';
    if (o.type === 'check') {
      field.innerHTML = `<input type="checkbox"> ${esc(o.label)}`;
      const tick = field.querySelector('input');
      tick.checked = state.opts[o.key];
      tick.addEventListener('change', () => { state.opts[o.key] = tick.checked; });
    } else if (o.type === 'seg') {
      field.innerHTML = `<span class="lbl">${esc(o.label)}</span><div class="seg" role="group" aria-label="${esc(o.label)}" data-k="${o.key}">${
        o.choices.map(([v, l]) => `<button type="button" data-v="${esc(v)}" aria-pressed="${v === state.opts[o.key]}"${v === state.opts[o.key] ? ' class="on"' : ''}>${esc(l)}</button>`).join('')}</div>`;
      // A choice with a hint says under the buttons what it does.
      const hint = o.hints?.[state.opts[o.key]];
      if (hint) field.insertAdjacentHTML('beforeend', `<p class="hint">${esc(hint)}</p>`);
      field.querySelector('.seg').addEventListener('click', (e) => {
        const b = e.target.closest('button[data-v]');
        if (!b) return;
        state.opts[o.key] = b.dataset.v;
        renderOptions();
        // The fields were rebuilt: keep the keyboard on the chosen segment.
        $('options').querySelector(`.seg[data-k="${o.key}"] [data-v="${b.dataset.v}"]`).focus();
      });
    } else {
      field.innerHTML = `<span class="lbl">${esc(o.label)}</span><input class="input">`;
      const input = field.querySelector('input');
      input.type = o.type;
      if (o.type === 'number') Object.assign(input, { min: o.min, max: o.max });
      input.placeholder = o.ph || '';
      input.value = state.opts[o.key];
      input.addEventListener('input', () => { state.opts[o.key] = input.value; });
    }
    box.append(field);
  }
  if (state.tool.note) {
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = state.tool.note;
    box.append(hint);
  }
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

export function renderFiles() {
  const last = state.files.length - 1;
  const btn = (a, i, title, icon, off) =>
    `<button type="button" class="icon-btn" data-a="${a}" data-i="${i}" title="${title}" aria-label="${title} ${esc(state.files[i].name)}"${off ? ' disabled' : ''}>${svg(icon)}</button>`;
  $('files').innerHTML = state.files.map((f, i) => `<li class="file">
      <span class="badge ${state.tool.kind}">${esc(lastPart(f.name).slice(0, 4).toUpperCase())}</span>
      <span class="file-text"><b class="name" title="${esc(f.name)}">${esc(f.name)}</b><span class="size">${fmtSize(f.size)}</span></span>
      <span class="row-btns">${state.tool.ordered ? btn('up', i, 'Move up', 'up', i === 0) + btn('down', i, 'Move down', 'down', i === last) : ''}${btn('rm', i, 'Remove', 'x', false)}</span>
    </li>`).join('');

  $('filesBar').hidden = !state.files.length;
  const total = state.files.reduce((sum, f) => sum + f.size, 0);
  $('filesCount').textContent = `${state.files.length} ${state.files.length === 1 ? 'file' : 'files'} · ${fmtSize(total)}`;

  const min = state.tool.min || 1;
  $('goBtn').disabled = $('goTop').disabled = state.busy || state.files.length < min;
  if (state.files.length && state.files.length < min) setStatus(`Add at least ${min} files.`);
  else if (!state.busy && !$('status').classList.contains('err')) setStatus('');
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
