// The status line and the progress bar.

import { $, state } from './state.js';

export function setStatus(message, isError = false) {
  const s = $('status');
  s.textContent = message;
  s.classList.toggle('err', isError);
}

export function setProgress(fraction) {
  const shown = fraction !== undefined;
  $('progress').hidden = !shown;
  $('goTop').classList.toggle('running', shown && state.busy);
  if (!shown) {
    $('goTopLabel').textContent = state.tool.go;
    return;
  }
  const pct = Math.round(fraction * 100);
  $('bar').style.width = `${pct}%`;
  $('progress').setAttribute('aria-valuenow', pct);
  if (state.busy) $('goTopLabel').textContent = `Converting… ${pct}%`;
}
