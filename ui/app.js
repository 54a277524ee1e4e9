// The page's entry: wires the controls and shows the first tool.

import { TOOLS } from './catalogue.js';
import { api } from './api.js';
import { addFiles, attachList, editList, renderFiles, renderOptions } from './files.js';
import {
  attachDirForm, changeDir, closeOverlay, convertMore, go, openFolder, openOverlay, scrollToTop, selectTool, showDir,
} from './shell.js';
import { $, state } from './state.js';
import { setStatus } from './status.js';
import { trapTab } from './trap.js';

function attach() {
  $('toolnav').addEventListener('click', (e) => {
    const b = e.target.closest('.navbtn[data-id]');
    if (!b || state.busy) return;
    selectTool(b.dataset.id);
    // The tabs were rebuilt: keep the keyboard on the chosen one.
    $('toolnav').querySelector(`[data-id="${b.dataset.id}"]`).focus();
    scrollToTop();
  });
  $('moreBtn').addEventListener('click', () => { if (!state.busy) openOverlay('allTools'); });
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
    const open = [...document.querySelectorAll('.overlay:not([hidden])')];
    if (e.key === 'Escape') for (const o of open) closeOverlay(o.id);
    else if (open.length) trapTab(e, open.at(-1).querySelector('.dialog'));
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
  attachList();
  $('clearBtn').addEventListener('click', () => {
    if (state.busy) return;
    state.files = [];
    setStatus('');
    renderFiles();
  });
  $('goBtn').addEventListener('click', go);
  $('goTop').addEventListener('click', go);
  $('cancel').addEventListener('click', () => state.run?.abort());
  $('openFolder').addEventListener('click', openFolder);
  $('again').addEventListener('click', convertMore);
  $('changeDir').addEventListener('click', changeDir);
  attachDirForm();
  $('resultFiles').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-path]');
    if (b) api('/api/open?select=1&path=' + encodeURIComponent(b.dataset.path)).catch(() => {});
  });
}

// Documents to PDF needs the office suite; without it the tool says what
// to install, and everything else stays as it is.
function officeMissing(packages) {
  const tool = TOOLS.find((t) => t.id === 'doc2pdf');
  tool.note = `LibreOffice isn't installed on this PC, and converting documents needs it. Install it with: sudo apt install ${packages}`;
  if (state.tool === tool) renderOptions();
}

// The languages Make searchable offers are those installed here, by name;
// the page's own language, where installed, is chosen with English.
const LANGUAGE_NAMES = {
  ara: 'Arabic', chi_sim: 'Chinese (simplified)', chi_tra: 'Chinese (traditional)', deu: 'German', eng: 'English',
  fra: 'French', heb: 'Hebrew', hin: 'Hindi', ita: 'Italian', jpn: 'Japanese', nld: 'Dutch', por: 'Portuguese',
  rus: 'Russian', spa: 'Spanish',
};
const BROWSER_LANGUAGES = {
  ar: 'ara', zh: 'chi_sim', de: 'deu', en: 'eng', fr: 'fra', he: 'heb', hi: 'hin', it: 'ita', ja: 'jpn', nl: 'nld',
  pt: 'por', ru: 'rus', es: 'spa',
};

function ocrLanguages(codes) {
  const option = TOOLS.find((t) => t.id === 'ocr').opts.find((o) => o.key === 'languages');
  option.choices = codes.map((c) => [c, LANGUAGE_NAMES[c] ?? c]);
  const own = BROWSER_LANGUAGES[navigator.language.split('-')[0]];
  option.def = [...new Set([own, 'eng'])].filter((c) => codes.includes(c));
  if (state.tool?.id === 'ocr') {
    state.opts.languages = [...option.def];
    renderOptions();
  }
}

attach();
api('/api/info').then((info) => {
  state.home = info.home;
  showDir(info.outDir);
  if (info.officeMissing) officeMissing(info.officeMissing);
  if (info.ocrLanguages?.length) ocrLanguages(info.ocrLanguages);
}).catch(() => {});
selectTool(TOOLS[0].id);
