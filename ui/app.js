// pdf.js serves only the two converters that run in the page, so it loads
// beside the page instead of holding up its first paint.
const pdfLib = import('./vendor/pdf.min.mjs').then((lib) => {
  lib.GlobalWorkerOptions.workerSrc = './vendor/pdf.worker.min.mjs';
  return lib;
});

// ---- Catalogue -------------------------------------------------------------

const TOOLS = [
  {
    id: 'pdf2img', group: 'Convert from PDF', name: 'PDF to Images', icon: 'img', accept: '.pdf', kind: 'pdf',
    desc: 'Turn every page into a crisp PNG or JPG image.', go: 'Convert to images',
    opts: [
      { key: 'format', label: 'Image format', type: 'seg', choices: [['png', 'PNG'], ['jpeg', 'JPG']], def: 'png' },
      { key: 'dpi', label: 'Quality', type: 'seg', choices: [['72', 'Screen'], ['150', 'Standard'], ['300', 'Print']], def: '150' },
      { key: 'pages', label: 'Pages', type: 'text', ph: 'All pages — or e.g. 1-3, 5' },
      { key: 'zip', label: 'Pack images into a single .zip', type: 'check', def: false },
    ],
  },
  {
    id: 'pdf2txt', group: 'Convert from PDF', name: 'PDF to Text', icon: 'txt', accept: '.pdf', kind: 'pdf',
    desc: 'Pull all readable text out of a PDF into a .txt file.', go: 'Extract text',
    opts: [{ key: 'breaks', label: 'Mark page breaks in the text', type: 'check', def: true }],
    note: 'Scanned PDFs (photos of paper) contain no text layer and will come out empty.',
  },
  {
    id: 'img2pdf', group: 'Convert to PDF', name: 'Images to PDF', icon: 'topdf',
    accept: '.jpg,.jpeg,.png,.gif,.bmp,.tif,.tiff,.webp', kind: 'img', ordered: true,
    desc: 'Combine JPG, PNG and other images into one PDF, in the order you choose.', go: 'Create PDF',
    opts: [{ key: 'pageSize', label: 'Page size', type: 'seg', choices: [['fit', 'Fit image'], ['A4', 'A4'], ['Letter', 'Letter']], def: 'fit' }],
  },
  {
    id: 'txt2pdf', group: 'Convert to PDF', name: 'Text to PDF', icon: 'write', accept: '.txt,.md,.csv,.log', kind: 'txt',
    desc: 'Turn plain-text files into clean, printable A4 PDFs in any language, including Hebrew, Arabic, Chinese and Japanese.',
    go: 'Create PDF',
    opts: [
      { key: 'font', label: 'Font', type: 'seg', choices: [['Sans', 'Sans'], ['Serif', 'Serif'], ['Mono', 'Mono']], def: 'Sans' },
      { key: 'fontSize', label: 'Font size', type: 'number', def: 11, min: 6, max: 36 },
    ],
    note: 'Works offline using the fonts on your PC. Save files as UTF-8 for best results.',
  },
  {
    id: 'merge', group: 'Organize', name: 'Merge PDFs', icon: 'merge', accept: '.pdf', kind: 'pdf', ordered: true, min: 2,
    desc: 'Join several PDFs into one document. Use the arrows to set the order.', go: 'Merge PDFs', opts: [],
  },
  {
    id: 'split', group: 'Organize', name: 'Split PDF', icon: 'split', accept: '.pdf', kind: 'pdf',
    desc: 'Break a PDF into smaller files, or pull out just the pages you need.', go: 'Split PDF',
    opts: [
      { key: 'mode', label: 'Mode', type: 'seg', choices: [['every', 'Every N pages'], ['range', 'Extract pages']], def: 'every' },
      { key: 'span', label: 'Pages per file', type: 'number', def: 1, min: 1, max: 999, show: (o) => o.mode === 'every' },
      { key: 'pages', label: 'Pages to keep', type: 'text', ph: 'e.g. 1-3, 7, 10-12', show: (o) => o.mode === 'range' },
    ],
  },
  {
    id: 'compress', group: 'Optimize', name: 'Compress PDF', icon: 'compress', accept: '.pdf', kind: 'pdf',
    desc: 'Shrink PDFs by removing duplicate fonts, images and unused data — without touching quality.', go: 'Compress',
    opts: [],
  },
  {
    id: 'rotate', group: 'Optimize', name: 'Rotate PDF', icon: 'rotate', accept: '.pdf', kind: 'pdf',
    desc: 'Fix sideways or upside-down pages and save them that way.', go: 'Rotate',
    opts: [
      { key: 'degrees', label: 'Rotate', type: 'seg', choices: [['90', '90° right'], ['180', '180°'], ['270', '90° left']], def: '90' },
      { key: 'pages', label: 'Pages', type: 'text', ph: 'All pages — or e.g. 2, 4-6' },
    ],
  },
];

const PRIMARY = ['pdf2img', 'img2pdf', 'merge', 'compress'];

const ENDPOINT = {
  img2pdf: 'images-to-pdf', txt2pdf: 'text-to-pdf', merge: 'merge', split: 'split', compress: 'compress', rotate: 'rotate',
};

const KIND_WORD = { pdf: 'PDF files', img: 'images', txt: 'text files' };

const IC = {
  img: '<rect x="3" y="3" width="18" height="18" rx="3"/><circle cx="8.5" cy="8.5" r="1.5"/><path d="M21 15l-5-5L5 21"/>',
  txt: '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M9 13h6M9 17h6"/>',
  topdf: '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M12 18v-6M9 15l3-3 3 3"/>',
  write: '<path d="M4 7V4h16v3M12 4v16M9 20h6"/>',
  merge: '<path d="M9 6h11M9 12h11M9 18h11M4 6h.01M4 12h.01M4 18h.01"/>',
  split: '<path d="M12 21v-8M12 13L4 5M12 13l8-8M4 10V5h5M20 10V5h-5"/>',
  compress: '<path d="M21 3l-7 7M14 4v6h6M3 21l7-7M10 20v-6H4"/>',
  rotate: '<path d="M21 12a9 9 0 1 1-2.64-6.36L21 8"/><path d="M21 3v5h-5"/>',
  up: '<path d="M6 15l6-6 6 6"/>',
  down: '<path d="M6 9l6 6 6-6"/>',
  x: '<path d="M18 6L6 18M6 6l12 12"/>',
};

// The pop-up's own marks, drawn heavier than the line icons.
const MARK = {
  ok: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  err: '<path d="M12 5v9M12 19h.01"/>',
};

// ---- State -----------------------------------------------------------------

const token = new URLSearchParams(location.search).get('t') || '';
let tool = TOOLS[0];
let files = [];
let opts = {};
let outDir = '';
let lastDir = '';
let busy = false;

const $ = (id) => document.getElementById(id);

function svg(key) {
  return `<svg class="ic" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${IC[key]}</svg>`;
}

function esc(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

// ---- Talking to the application --------------------------------------------

async function api(path, init = {}) {
  const res = await fetch(path, { ...init, headers: { 'X-Token': token, ...init.headers } });
  let body;
  try {
    body = await res.json();
  } catch {
    body = { error: 'The converter stopped responding.' };
  }
  if (!res.ok || body?.error) throw new Error(body?.error || res.statusText);
  return body;
}

// ---- Tabs, tool grid, overlays ---------------------------------------------

function renderNav() {
  const tab = (t, extra) => `<button type="button" class="navbtn${t === tool ? ' on' : ''}${extra ? ' extra' : ''}" data-id="${t.id}" title="${esc(t.name)}">${svg(t.icon)}<span class="nm">${esc(t.name)}</span></button>`;
  const primary = PRIMARY.map((id) => TOOLS.find((t) => t.id === id));
  $('toolnav').innerHTML = primary.map((t) => tab(t, false)).join('') + (primary.includes(tool) ? '' : tab(tool, true));
  $('toolGrid').innerHTML = TOOLS.map((t) => `<button type="button" class="tcard${t === tool ? ' on' : ''}" data-id="${t.id}">
      <span class="tile">${svg(t.icon)}</span><span class="tcard-text"><b>${esc(t.name)}</b><small>${esc(t.desc)}</small></span></button>`).join('');
}

const focusBack = {};

function openOverlay(id) {
  const o = $(id);
  focusBack[id] = document.activeElement;
  o.hidden = false;
  (o.querySelector('.tcard.on') || o.querySelector('.btn.primary') || o.querySelector('button'))?.focus();
}

function closeOverlay(id) {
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

function scrollToTop() {
  document.querySelector('.main').scrollTo({ top: 0, behavior: 'smooth' });
}

// ---- Tool selection and options --------------------------------------------

function selectTool(id) {
  const next = TOOLS.find((t) => t.id === id);
  if (!next) return;
  if (next.kind !== tool.kind) files = [];
  tool = next;
  opts = {};
  for (const o of tool.opts) opts[o.key] = o.def ?? '';
  $('toolGroup').textContent = tool.group;
  $('toolTitle').textContent = tool.name;
  $('toolDesc').textContent = tool.desc;
  $('goTopLabel').textContent = tool.go;
  $('goLabel').textContent = tool.go;
  $('picker').accept = tool.accept;
  $('dropTitle').textContent = `Drop ${KIND_WORD[tool.kind]} here`;
  $('dropHint').textContent = tool.accept.replaceAll('.', '').toUpperCase().split(',').join(' · ');
  $('result').hidden = true;
  setStatus('');
  renderNav();
  renderOptions();
  renderFiles();
}

function renderOptions() {
  const box = $('options');
  box.replaceChildren();
  for (const o of tool.opts) {
    if (o.show && !o.show(opts)) continue;
    const field = document.createElement(o.type === 'seg' ? 'div' : 'label');
    field.className = o.type === 'check' ? 'check' : 'field';
    if (o.type === 'check') {
      field.innerHTML = `<input type="checkbox"> ${esc(o.label)}`;
      const tick = field.querySelector('input');
      tick.checked = opts[o.key];
      tick.addEventListener('change', () => { opts[o.key] = tick.checked; });
    } else if (o.type === 'seg') {
      field.innerHTML = `<span class="lbl">${esc(o.label)}</span><div class="seg" role="group" aria-label="${esc(o.label)}" data-k="${o.key}">${
        o.choices.map(([v, l]) => `<button type="button" data-v="${esc(v)}"${v === opts[o.key] ? ' class="on"' : ''}>${esc(l)}</button>`).join('')}</div>`;
      field.querySelector('.seg').addEventListener('click', (e) => {
        const b = e.target.closest('button[data-v]');
        if (!b) return;
        opts[o.key] = b.dataset.v;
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
      input.value = opts[o.key];
      input.addEventListener('input', () => { opts[o.key] = input.value; });
    }
    box.append(field);
  }
  if (tool.note) {
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = tool.note;
    box.append(hint);
  }
}

// ---- File list -------------------------------------------------------------

function fmtSize(bytes) {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

const lastPart = (name) => name.split('.').pop();

function addFiles(list) {
  const accepted = tool.accept.split(',');
  const bad = [];
  for (const f of list) {
    if (accepted.includes('.' + lastPart(f.name).toLowerCase())) files.push(f);
    else bad.push(f);
  }
  $('result').hidden = true;
  renderFiles();
  if (bad.length) {
    setStatus(`Skipped ${bad.length} file(s) this tool can't use: ` + bad.slice(0, 3).map((f) => f.name).join(', '), true);
  }
}

function renderFiles() {
  const last = files.length - 1;
  const btn = (a, i, title, icon, off) =>
    `<button type="button" class="icon-btn" data-a="${a}" data-i="${i}" title="${title}" aria-label="${title}"${off ? ' disabled' : ''}>${svg(icon)}</button>`;
  $('files').innerHTML = files.map((f, i) => `<li class="file">
      <span class="badge ${tool.kind}">${esc(lastPart(f.name).slice(0, 4).toUpperCase())}</span>
      <span class="file-text"><b class="name" title="${esc(f.name)}">${esc(f.name)}</b><span class="size">${fmtSize(f.size)}</span></span>
      <span class="row-btns">${tool.ordered ? btn('up', i, 'Move up', 'up', i === 0) + btn('down', i, 'Move down', 'down', i === last) : ''}${btn('rm', i, 'Remove', 'x', false)}</span>
    </li>`).join('');

  $('filesBar').hidden = !files.length;
  const total = files.reduce((sum, f) => sum + f.size, 0);
  $('filesCount').textContent = `${files.length} ${files.length === 1 ? 'file' : 'files'} · ${fmtSize(total)}`;

  const min = tool.min || 1;
  $('goBtn').disabled = $('goTop').disabled = busy || files.length < min;
  if (files.length && files.length < min) setStatus(`Add at least ${min} files.`);
  else if (!busy && !$('status').classList.contains('err')) setStatus('');
}

function editList(e) {
  const b = e.target.closest('button[data-a]');
  if (!b || busy) return;
  const i = Number(b.dataset.i);
  const j = { up: i - 1, down: i + 1 }[b.dataset.a];
  if (b.dataset.a === 'rm') files.splice(i, 1);
  else [files[i], files[j]] = [files[j], files[i]];
  setStatus('');
  renderFiles();
  // The rows were rebuilt: keep the keyboard with the moved file, or near the removed one.
  const at = b.dataset.a === 'rm' ? Math.min(i, files.length - 1) : j;
  ($('files').querySelector(`[data-a="${b.dataset.a}"][data-i="${at}"]:enabled`)
    || $('files').querySelector(`[data-a="rm"][data-i="${at}"]`)
    || $('drop')).focus();
}

// ---- Run -------------------------------------------------------------------

function setStatus(message, isError = false) {
  const s = $('status');
  s.textContent = message;
  s.classList.toggle('err', isError);
}

function setProgress(fraction) {
  const shown = fraction !== undefined;
  $('progress').hidden = !shown;
  if (!shown) {
    $('goTopLabel').textContent = tool.go;
    return;
  }
  const pct = Math.round(fraction * 100);
  $('bar').style.width = `${pct}%`;
  if (busy) $('goTopLabel').textContent = `Converting… ${pct}%`;
}

async function go() {
  if (busy || !files.length) return;
  // Disabling the pressed button takes the focus away; it comes back at the
  // end so that the pop-up can return it there when it closes.
  const from = document.activeElement;
  busy = true;
  $('goBtn').disabled = $('goTop').disabled = true;
  $('result').hidden = true;
  setStatus('Starting…');
  setProgress(0.05);
  const finish = () => {
    busy = false;
    setProgress();
    renderFiles();
    if (document.activeElement === document.body) from?.focus({ preventScroll: true });
  };
  let r;
  try {
    const run = { pdf2img: runPdfToImages, pdf2txt: runPdfToText }[tool.id] || runServer;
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
  for (const f of files) form.append('files', f, f.name);
  for (const o of tool.opts) form.append(o.key, String(opts[o.key]));
  if (outDir) form.append('outDir', outDir);
  setStatus('Working…');
  setProgress(0.35);
  return api('/api/' + ENDPOINT[tool.id], { method: 'POST', body: form });
}

// ===== In-page converters: PDF to Images and PDF to Text =====
// pdf.js opens each PDF from memory; every produced file goes to an output
// job at once, so nothing piles up in the page and nothing is saved until
// the job's finish.

// Canvas limits: larger canvases fail to allocate in browsers.
const MAX_SIDE = 14000;
const MAX_PIXELS = 100000000;

// Page numbers selected by a list such as "1-3, 5", ascending and distinct.
export function parsePages(text, count) {
  const str = text == null ? '' : String(text);
  const picked = new Set();
  if (!str.trim()) {
    for (let p = 1; p <= count; p++) picked.add(p);
  } else {
    for (const raw of str.split(',')) {
      const piece = raw.trim();
      if (!piece) continue;
      const range = /^([0-9]*)\s*-\s*([0-9]*)$/.exec(piece);
      if (range) {
        const from = Math.max(1, range[1] ? Number(range[1]) : 1);
        const to = Math.min(count, range[2] ? Number(range[2]) : count);
        for (let p = from; p <= to; p++) picked.add(p);
      } else if (/^[0-9]+$/.test(piece)) {
        const p = Number(piece);
        if (p >= 1 && p <= count) picked.add(p);
      } else {
        throw new Error(`Couldn't read the page list "${str}". Try something like 1-3, 5`);
      }
    }
  }
  if (!picked.size) throw new Error('None of those pages exist in this PDF.');
  return [...picked].sort((a, b) => a - b);
}

export function stem(name) {
  return name.replace(/\.[^.]+$/, '');
}

async function openPdf(file) {
  let task = null;
  try {
    const pdfjs = await pdfLib;
    task = pdfjs.getDocument({ data: new Uint8Array(await file.arrayBuffer()) });
    return await task.promise;
  } catch (e) {
    // A failed loading task keeps its worker until destroyed.
    if (task) task.destroy().catch(() => {});
    if (e && e.name === 'PasswordException') throw new Error(`"${file.name}" is password-protected.`);
    throw new Error(`"${file.name}" doesn't look like a valid PDF.`);
  }
}

async function startJob(folder, zip) {
  const r = await api('/api/job/start', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ folder, zip: !!zip, outDir }),
  });
  return r.job;
}

function addToJob(job, name, blob) {
  return api(`/api/job/add?job=${job}&name=${encodeURIComponent(name)}`, { method: 'POST', body: blob });
}

function finishJob(job) {
  return api(`/api/job/finish?job=${job}`, { method: 'POST' });
}

// Fire and forget: the job expires on its own if this call is lost.
function abortJob(job) {
  if (job) api(`/api/job/abort?job=${job}`, { method: 'POST' }).catch(() => {});
}

// Renders page n at the wanted scale, capped so that its canvas can be
// allocated; `reduced` tells whether the cap lowered the scale.
async function renderPage(doc, n, want, type) {
  const page = await doc.getPage(n);
  const canvas = document.createElement('canvas');
  try {
    const { width: w, height: h } = page.getViewport({ scale: 1 });
    const scale = Math.min(want, MAX_SIDE / w, MAX_SIDE / h, Math.sqrt(MAX_PIXELS / (w * h)));
    const viewport = page.getViewport({ scale });
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error(`Page ${n} is too large to render.`);
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvasContext: ctx, viewport }).promise;
    const blob = await new Promise((done) => canvas.toBlob(done, type, 0.92));
    return { blob, reduced: want - scale > 0.000001 };
  } finally {
    canvas.width = 0;
    canvas.height = 0;
    page.cleanup();
  }
}

// Opens a job, lets produce send its files into it and finishes it; on any
// failure the job is aborted, so nothing of it reaches the output folder.
async function inJob(folder, zip, produce) {
  const job = await startJob(folder, zip);
  try {
    await produce((name, blob) => addToJob(job, name, blob));
    return await finishJob(job);
  } catch (e) {
    abortJob(job);
    throw e;
  }
}

async function withPdf(file, use) {
  const doc = await openPdf(file);
  try {
    return await use(doc);
  } finally {
    await doc.destroy();
  }
}

async function runPdfToImages() {
  const jpeg = opts.format === 'jpeg';
  const type = jpeg ? 'image/jpeg' : 'image/png';
  const ext = jpeg ? 'jpg' : 'png';
  const dpi = parseFloat(opts.dpi);
  const want = (Number.isFinite(dpi) && dpi > 0 ? dpi : 150) / 72;
  const saved = [];
  let dir = '';
  let total = 0;
  let reduced = 0;
  for (let fi = 0; fi < files.length; fi++) {
    const name = files[fi].name;
    const r = await withPdf(files[fi], (doc) => {
      const pages = parsePages(opts.pages, doc.numPages);
      const digits = String(doc.numPages).length;
      return inJob(`${stem(name)} - images`, opts.zip, async (send) => {
        for (let k = 0; k < pages.length; k++) {
          setStatus(`${name}: page ${pages[k]} of ${doc.numPages}…`);
          setProgress((fi + k / pages.length) / files.length);
          const image = await renderPage(doc, pages[k], want, type);
          if (!image.blob || !image.blob.size) throw new Error(`Couldn't create an image for page ${pages[k]}.`);
          if (image.reduced) reduced++;
          await send(`${stem(name)} - page ${String(pages[k]).padStart(digits, '0')}.${ext}`, image.blob);
        }
        total += pages.length;
        setStatus(`${name}: saving…`);
      });
    });
    saved.push(...r.files);
    dir = r.dir;
  }
  let note = `${total} image(s) created`;
  if (reduced) note += ` · ${reduced} very large page(s) were rendered at a lower resolution`;
  return { files: saved, dir, note };
}

// One page's text: items join into lines, a new line starting where the
// baseline moves by more than 2 units or pdf.js marks an end of line.
// pdf.js hands a line's items over in drawing order, which for right-to-left
// script is the visual order, while each item's own text is already in
// reading order. Put the items back into reading order: in a right-to-left
// line the whole line turns round and left-to-right runs inside it keep
// their order; in a left-to-right line only right-to-left runs turn round.
// The drawing alone can't tell a line's direction, so the script with more
// letters on the line decides. Items without letters (blanks, digits,
// punctuation) go with their neighbours when both agree, else with the line.
function readingOrder(line) {
  const kind = line.map((it) => (it.dir === 'rtl' ? 'R' : /\p{L}/u.test(it.str) ? 'L' : ''));
  if (!kind.includes('R')) return line;
  const letters = (k) => line.reduce((n, it, i) => n + (kind[i] === k ? it.str.match(/\p{L}/gu)?.length ?? 0 : 0), 0);
  const base = letters('R') >= letters('L') ? 'R' : 'L';
  for (let i = 0; i < kind.length; i++) {
    if (kind[i]) continue;
    let j = i;
    while (j < kind.length && !kind[j]) j++;
    const before = kind[i - 1] || base;
    const after = kind[j] || base;
    kind.fill(before === after ? before : base, i, j);
    i = j - 1;
  }
  const turn = base === 'R' ? 'L' : 'R';
  const order = line.map((it, i) => i);
  if (base === 'R') order.reverse();
  const out = [];
  for (let i = 0; i < order.length; ) {
    let j = i;
    while (j < order.length && kind[order[j]] === turn) j++;
    if (j > i) {
      out.push(...order.slice(i, j).reverse());
      i = j;
    } else out.push(order[i++]);
  }
  return out.map((i) => line[i]);
}

export function pageText(items) {
  const lines = [];
  let line = [];
  let lastY = null;
  const text = () => readingOrder(line).map((it) => it.str).join('');
  const close = () => {
    lines.push(text());
    line = [];
  };
  for (const item of items) {
    if (typeof item.str !== 'string') continue;
    const y = item.transform ? Math.round(item.transform[5]) : null;
    if (y !== null && lastY !== null && Math.abs(y - lastY) > 2 && text() !== '') close();
    line.push(item);
    if (item.hasEOL) close();
    lastY = y;
  }
  if (text() !== '') close();
  return lines.map((l) => l.trimEnd()).join('\r\n').replace(/(?:\r\n){3,}/g, '\r\n\r\n');
}

async function runPdfToText() {
  const breaks = !!opts.breaks;
  const saved = [];
  let dir = '';
  let empty = 0;
  for (let fi = 0; fi < files.length; fi++) {
    const name = files[fi].name;
    const r = await withPdf(files[fi], async (doc) => {
      const chunks = [];
      let chars = 0;
      for (let p = 1; p <= doc.numPages; p++) {
        setStatus(`${name}: reading page ${p} of ${doc.numPages}…`);
        setProgress((fi + p / doc.numPages) / files.length);
        const page = await doc.getPage(p);
        let text;
        try {
          text = pageText((await page.getTextContent()).items);
        } finally {
          page.cleanup();
        }
        chars += text.trim().length;
        chunks.push(breaks ? `----- Page ${p} -----\r\n${text}` : text);
      }
      if (!chars) empty++;
      const blob = new Blob([`\ufeff${chunks.join('\r\n\r\n')}`], { type: 'text/plain' });
      return inJob('', false, (send) => send(`${stem(name)}.txt`, blob));
    });
    saved.push(...r.files);
    dir = r.dir;
  }
  const note = empty
    ? `${empty} file(s) had no text layer — they may be scanned images`
    : `${files.length} text file(s) created`;
  return { files: saved, dir, note };
}
// ===== end of the in-page converters =====

function showResult(r) {
  lastDir = r.dir;
  $('resultNote').textContent = r.note || '';
  const shown = r.files.slice(0, 50);
  $('resultFiles').innerHTML = shown.map((p) => `<li><span class="fname" title="${esc(p)}">${esc(p.split(/[\\/]/).pop())}</span>
      <button type="button" class="link" data-path="${esc(p)}">Show</button></li>`).join('')
    + (r.files.length > shown.length ? `<li class="more">…and ${r.files.length - shown.length} more</li>` : '');
  $('result').hidden = false;
}

function openFolder() {
  api('/api/open?path=' + encodeURIComponent(lastDir)).catch((e) => setStatus(e.message, true));
}

function convertMore() {
  files = [];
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

function showDir(path) {
  const cut = lastTwo(path);
  const el = $('outDir');
  el.textContent = cut ? `…${cut.sep}${cut.tail}` : path;
  el.title = path;
}

function changeDir() {
  api('/api/choose-folder')
    .then((r) => {
      if (!r.dir) return;
      outDir = r.dir;
      showDir(r.dir);
    })
    .catch((e) => setStatus(e.message, true));
}

// ---- Wiring ----------------------------------------------------------------

function attach() {
  $('toolnav').addEventListener('click', (e) => {
    const b = e.target.closest('.navbtn[data-id]');
    if (!b || busy) return;
    selectTool(b.dataset.id);
    // The tabs were rebuilt: keep the keyboard on the chosen one.
    $('toolnav').querySelector(`[data-id="${b.dataset.id}"]`).focus();
    scrollToTop();
  });
  $('moreBtn').addEventListener('click', () => { if (!busy) openOverlay('allTools'); });
  $('toolGrid').addEventListener('click', (e) => {
    const b = e.target.closest('.tcard');
    if (!b) return;
    closeOverlay('allTools');
    selectTool(b.dataset.id);
    scrollToTop();
  });
  for (const o of document.querySelectorAll('.overlay')) {
    o.addEventListener('click', (e) => {
      if (e.target === o || e.target.closest('[data-close]')) closeOverlay(o.id);
    });
  }
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') for (const o of document.querySelectorAll('.overlay:not([hidden])')) closeOverlay(o.id);
  });

  const main = document.querySelector('.main');
  main.addEventListener('scroll', () => $('top').classList.toggle('stuck', main.scrollTop > 4), { passive: true });

  const drop = $('drop');
  const picker = $('picker');
  drop.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    picker.click();
  });
  picker.addEventListener('change', () => {
    addFiles([...picker.files]);
    picker.value = '';
  });
  drop.addEventListener('dragover', () => drop.classList.add('over'));
  drop.addEventListener('dragleave', (e) => {
    if (!drop.contains(e.relatedTarget)) drop.classList.remove('over');
  });
  // A file dropped anywhere joins the list instead of replacing the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer?.files.length) addFiles([...e.dataTransfer.files]);
  });

  $('files').addEventListener('click', editList);
  $('clearBtn').addEventListener('click', () => {
    if (busy) return;
    files = [];
    setStatus('');
    renderFiles();
  });
  $('goBtn').addEventListener('click', go);
  $('goTop').addEventListener('click', go);
  $('openFolder').addEventListener('click', openFolder);
  $('again').addEventListener('click', convertMore);
  $('changeDir').addEventListener('click', changeDir);
  $('resultFiles').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-path]');
    if (b) api('/api/open?select=1&path=' + encodeURIComponent(b.dataset.path)).catch(() => {});
  });
}

attach();
api('/api/info').then((info) => showDir(info.outDir)).catch(() => {});
selectTool(TOOLS[0].id);
