// What the page holds between clicks: the chosen tool, its files and
// options, and where results go.

import { TOOLS } from './catalogue.js';

// The access token comes in the address once. It is taken out of it at
// once, so that no history entry, bookmark or copied address holds it, and
// kept in memory only.
export const token = new URLSearchParams(location.search).get('t') || '';
if (location.search) history.replaceState(null, '', location.pathname + location.hash);

export const state = {
  tool: TOOLS[0],
  files: [],
  opts: {},
  outDir: '',
  lastDir: '',
  shownDir: '',   // the output folder as the server has it
  home: '',       // the user's home folder, shown as "~"
  busy: false,
  run: null,      // the running run's AbortController: Cancel aborts it
};

export const $ = (id) => document.getElementById(id);

export function esc(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}
