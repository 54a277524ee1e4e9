// Folders and file names as a user knows them: the home folder as "~",
// long texts shortened in the middle so that both ends stay readable.

import { state } from './state.js';

export const lastName = (path) => path.split(/[\\/]/).pop();

// The deepest folder that holds all of paths.
export function commonParent(paths) {
  const split = paths.map((p) => p.split(/[\\/]/));
  const shared = [];
  for (let i = 0; split.every((parts) => i < parts.length && parts[i] === split[0][i]); i++) shared.push(split[0][i]);
  return shared.join(paths[0].includes('\\') ? '\\' : '/') || paths[0].slice(0, 1);
}

// path with the home folder written "~"; paths keep the separator they
// came with: "\" on Windows, "/" here.
export function userPath(path) {
  const home = state.home?.replace(/[\\/]+$/, '');
  if (!home || !path.startsWith(home)) return path;
  const rest = path.slice(home.length);
  return rest === '' || /^[\\/]/.test(rest) ? `~${rest}` : path;
}

// text cut to at most max characters by taking out its middle.
export function middle(text, max) {
  const chars = [...text];
  if (chars.length <= max) return text;
  const tail = Math.floor((max - 1) / 2);
  return `${chars.slice(0, max - 1 - tail).join('')}…${chars.slice(chars.length - tail).join('')}`;
}

// Shows text in el, shortened in the middle only as far as el's width
// needs; the whole text is its tooltip and what screen readers read.
export function fitMiddle(el, text) {
  el.title = text;
  el.replaceChildren();
  const full = document.createElement('span');
  full.className = 'sr-only';
  full.textContent = text;
  const shown = document.createElement('span');
  shown.setAttribute('aria-hidden', 'true');
  el.append(full, shown);
  shown.textContent = text;
  if (el.scrollWidth <= el.clientWidth) return;
  let lo = 1, hi = [...text].length - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    shown.textContent = middle(text, mid);
    if (el.scrollWidth <= el.clientWidth) lo = mid;
    else hi = mid - 1;
  }
  shown.textContent = middle(text, lo);
}
