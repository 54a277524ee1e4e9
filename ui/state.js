// What the page holds between clicks: the chosen tool, its files and
// options, and where results go.

import { TOOLS } from './catalogue.js';

export const token = new URLSearchParams(location.search).get('t') || '';

export const state = {
  tool: TOOLS[0],
  files: [],
  opts: {},
  outDir: '',
  lastDir: '',
  busy: false,
  run: null,      // the running run's AbortController: Cancel aborts it
};

export const $ = (id) => document.getElementById(id);

export function esc(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}
