// Organize pages: every page of the listed PDFs as a tile, drawn only once
// it scrolls near the view, so that a thousand pages stay fluid. Tiles are
// ordered by dragging or Alt+arrows, turned and deleted one by one or as a
// selection (Shift and Ctrl/Cmd), and sent as the page plan.

import { announce } from './announce.js';
import { svg } from './catalogue.js';
import { dragSort, moveItem } from './dragsort.js';
import { $, state } from './state.js';
import { drawPage, inTurn, keptDoc, letGo } from './thumbs.js';

const TILE_SIDE = 120;

let tiles = [];             // in the result's order: { file, page, rotation, el, cell, drawn, seen, gone }
const tileOf = new WeakMap(); // row or page cell → tile
const selected = new Set();
let anchor = null;          // where a Shift-click selects from
let cursor = null;          // the tile the keyboard is on
const known = new Set();    // files whose pages are shown or on their way
const unreadable = new Set();
let adding = Promise.resolve();
let section = null;
let observer = null;

// The pages as arranged, each naming its file by its place in the list.
export const pagePlan = () => tiles.map((t) => ({ file: state.files.indexOf(t.file), page: t.page, rotation: t.rotation }));

const picked = () => tiles.filter((t) => selected.has(t));
const source = (t) => `${t.file.name} · ${t.page}`;
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

function build() {
  section = document.createElement('section');
  section.className = 'pages-box';
  section.innerHTML = `<div class="pages-bar">
      <span id="pageCount" class="pages-count"></span>
      <span class="pages-acts">
        <button type="button" class="btn" data-act="left">${svg('left')}<span>Turn left</span></button>
        <button type="button" class="btn" data-act="right">${svg('rotate')}<span>Turn right</span></button>
        <button type="button" class="btn" data-act="rm">${svg('x')}<span>Delete</span></button>
      </span>
    </div>
    <div id="pageGrid" class="page-grid" role="grid" aria-multiselectable="true" aria-label="Pages"></div>`;
  $('filesBar').after(section);
  observer = new IntersectionObserver(seen, { root: document.querySelector('.main'), rootMargin: '400px 0px' });
  section.querySelector('.pages-acts').addEventListener('click', (e) => {
    const b = e.target.closest('[data-act]');
    if (b) act(b.dataset.act, picked());
  });
  const grid = $('pageGrid');
  grid.addEventListener('click', clickTile);
  grid.addEventListener('keydown', keyTile);
  dragSort(grid, { selector: '.ptile', horizontal: true, drop: dropTiles, allowed: () => !state.busy });
}

// What every tile has in common, parsed once: a long document makes
// hundreds of tiles at a time, and copying is much quicker than parsing.
let blank = null;

// A tile is a row of the grid: the page itself (picture and caption), the
// cell that is selected and takes the keyboard, and beside it a cell with
// the pointer's buttons. A listbox would be the plainer widget, but its
// options can hold no buttons, and it may own nothing else. Screen readers
// take a grid as a widget all the same, so they pass it the arrow keys,
// Alt+arrows, Space, Delete and R/L, and say whether each page is
// selected; reading the page as a table, they find each page's buttons
// in its row. The arrow keys step from page to page in the order the
// tiles run; as the keys and the bar's buttons do what a tile's buttons
// do, those stay out of the tab order.
function blankTile() {
  const btn = (act, title, icon) =>
    `<button type="button" class="icon-btn" data-act="${act}" tabindex="-1" title="${title}" aria-label="${title}">${svg(icon)}</button>`;
  const t = document.createElement('template');
  t.innerHTML = `<div class="ptile" role="row"><div class="ppage" role="gridcell" tabindex="-1"><span class="pthumb grip"></span>
    <span class="pcap"><b class="pnum"></b> <span class="pfrom"></span></span></div>
    <div class="pbtns" role="gridcell">${btn('left', 'Turn left', 'left')}${btn('right', 'Turn right', 'rotate')}${btn('rm', 'Delete page', 'x')}</div></div>`;
  return t.content.firstElementChild;
}

function makeTile(file, page) {
  blank ??= blankTile();
  const el = blank.cloneNode(true);
  const cell = el.querySelector('.ppage');
  const t = { file, page, rotation: 0, el, cell, drawn: false, seen: false, gone: false };
  const from = el.querySelector('.pfrom');
  from.title = `${file.name} · page ${page}`;
  from.textContent = source(t);
  tileOf.set(el, t).set(cell, t);
  observer.observe(el);
  return t;
}

function seen(entries) {
  for (const e of entries) {
    const t = tileOf.get(e.target);
    t.seen = e.isIntersecting;
    if (t.seen && !t.drawn) draw(t);
  }
}

// Tiles that scrolled away before their turn came are skipped, and drawn
// when they come back.
function draw(t) {
  t.drawn = true;
  inTurn(async () => {
    if (!t.seen || t.gone) {
      t.drawn = false;
      return;
    }
    const canvas = await drawPage(await keptDoc(t.file), t.page, TILE_SIDE);
    t.el.querySelector('.pthumb').replaceChildren(canvas);
  }).catch(() => t.el.classList.add('broken'));
}

async function addPagesOf(file) {
  if (!known.has(file)) return;
  try {
    const doc = await keptDoc(file);
    if (!known.has(file)) return;
    for (let p = 1; p <= doc.numPages; p++) tiles.push(makeTile(file, p));
  } catch {
    if (known.has(file)) unreadable.add(file);
  }
  render();
}

function drop(t) {
  t.gone = true;
  observer.unobserve(t.el);
  selected.delete(t);
}

// A file whose pages couldn't be shown is opened again at the next sync
// (after its password was typed).
export function retryPages(file) {
  if (unreadable.delete(file)) known.delete(file);
}

// Follows the file list: pages of new files join at the end, in list
// order; pages of files taken off go with them. Outside this tool nothing
// is kept.
export function syncPages() {
  const on = state.tool.id === 'organize';
  if (!section && !on) return;
  if (!section) build();
  section.hidden = !on;
  const listed = new Set(on ? state.files : []);
  for (const file of known) {
    if (!listed.has(file)) {
      known.delete(file);
      unreadable.delete(file);
      letGo(file);
    }
  }
  for (const t of tiles) if (!listed.has(t.file)) drop(t);
  tiles = tiles.filter((t) => !t.gone);
  for (const file of listed) {
    if (known.has(file)) continue;
    known.add(file);
    // Opened at once, so that the file list's picture can share it.
    keptDoc(file).catch(() => {});
    adding = adding.then(() => addPagesOf(file));
  }
  render();
}

function render() {
  if (!section) return;
  $('pageGrid').replaceChildren(...tiles.map((t) => t.el));
  const focusable = tiles.includes(cursor) ? cursor : tiles[0];
  tiles.forEach((t, i) => {
    t.el.querySelector('.pnum').textContent = i + 1;
    t.el.classList.toggle('on', selected.has(t));
    t.cell.tabIndex = t === focusable ? 0 : -1;
    t.cell.setAttribute('aria-selected', String(selected.has(t)));
    // The name holds the caption's words in their order, so that saying
    // what is on screen to voice control finds the page.
    t.cell.setAttribute('aria-label', `Page ${i + 1}: ${source(t)}${t.rotation ? `, turned ${t.rotation}°` : ''}`);
    t.el.querySelector('.pthumb').style.setProperty('--turn', `${t.rotation}deg`);
  });
  const bad = [...unreadable].map((f) => `"${f.name}"`).join(', ');
  $('pageCount').textContent = plural(tiles.length, 'page') + (selected.size ? ` · ${selected.size} selected` : '')
    + (bad ? ` · Couldn't show the pages of ${bad}` : '');
  for (const b of section.querySelectorAll('.pages-acts button')) b.disabled = !selected.size;
}

function act(kind, list) {
  if (state.busy || !list.length) return;
  if (kind === 'rm') {
    const gone = new Set(list);
    tiles = tiles.filter((t) => !gone.has(t));
    list.forEach(drop);
    announce(`${plural(list.length, 'page')} deleted`);
  } else {
    const turn = kind === 'left' ? 270 : 90;
    for (const t of list) t.rotation = (t.rotation + turn) % 360;
    announce(`${plural(list.length, 'page')} turned ${kind}`);
  }
  render();
}

function clickTile(e) {
  const el = e.target.closest('.ptile');
  if (!el || state.busy) return;
  const t = tileOf.get(el);
  const b = e.target.closest('button[data-act]');
  if (b) {
    act(b.dataset.act, [t]);
    return;
  }
  const add = e.ctrlKey || e.metaKey;
  if (e.shiftKey && tiles.includes(anchor)) {
    const [i, j] = [tiles.indexOf(anchor), tiles.indexOf(t)].sort((x, y) => x - y);
    if (!add) selected.clear();
    for (const x of tiles.slice(i, j + 1)) selected.add(x);
  } else {
    if (add && selected.has(t)) selected.delete(t);
    else {
      if (!add) selected.clear();
      selected.add(t);
    }
    anchor = t;
  }
  cursor = t;
  render();
  t.cell.focus();
}

function keyTile(e) {
  const t = tileOf.get(e.target);
  if (!t) return;
  const i = tiles.indexOf(t);
  const step = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 }[e.key];
  const key = e.key.toLowerCase();
  let to = t;
  if (step) {
    e.preventDefault();
    const j = i + step;
    if (j < 0 || j >= tiles.length) return;
    if (e.altKey) {
      if (state.busy) return;
      moveItem(tiles, i, step > 0 ? j + 1 : j);
      announce(`Page moved to position ${j + 1} of ${tiles.length}`);
    } else to = tiles[j];
  } else if (key === ' ' || key === 'enter') {
    e.preventDefault();
    if (selected.has(t)) selected.delete(t);
    else selected.add(t);
    anchor = t;
  } else if (key === 'delete' || key === 'backspace') {
    e.preventDefault();
    act('rm', selected.has(t) ? picked() : [t]);
    to = tiles[Math.min(i, tiles.length - 1)];
  } else if (key === 'r' || key === 'l') {
    act(key === 'r' ? 'right' : 'left', selected.has(t) ? picked() : [t]);
  } else if (key === 'a' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    tiles.forEach((x) => selected.add(x));
  } else return;
  cursor = to;
  render();
  to?.cell.focus();
}

// A dragged tile takes the selection along when it belongs to it.
function dropTiles(from, to) {
  if (state.busy) return;
  const t = tiles[from];
  const group = selected.has(t) ? picked() : [t];
  const moving = new Set(group);
  let k = to;
  while (k < tiles.length && moving.has(tiles[k])) k++;
  const before = tiles[k];
  tiles = tiles.filter((x) => !moving.has(x));
  const at = before ? tiles.indexOf(before) : tiles.length;
  tiles.splice(at, 0, ...group);
  render();
  announce(`${group.length === 1 ? 'Page' : plural(group.length, 'page')} moved to position ${at + 1} of ${tiles.length}`);
}
