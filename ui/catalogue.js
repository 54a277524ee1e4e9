// The tools, their options and icons.

export const TOOLS = [
  {
    id: 'pdf2img', group: 'Convert from PDF', name: 'PDF to Images', icon: 'img', accept: '.pdf', kind: 'pdf',
    desc: 'Turn every page into a crisp PNG or JPG image.', go: 'Convert to images',
    opts: [
      { key: 'format', label: 'Image format', type: 'seg', choices: [['png', 'PNG'], ['jpeg', 'JPG']], def: 'png' },
      { key: 'dpi', label: 'Quality (dpi)', type: 'seg', choices: [['72', 'Screen 72'], ['150', 'Standard 150'], ['300', 'Print 300']], def: '150' },
      { key: 'pages', label: 'Pages', type: 'text', ph: 'All pages — or e.g. 1-3, 5 · odd · 10-l' },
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
      {
        key: 'encoding', label: 'Encoding', type: 'select', def: 'auto',
        choices: [
          ['auto', 'Automatic'],
          ['utf-8', 'Unicode (UTF-8)'], ['utf-16le', 'Unicode (UTF-16LE)'], ['utf-16be', 'Unicode (UTF-16BE)'],
          ['windows-1252', 'Western (Windows-1252)'],
          ['windows-1250', 'Central European (Windows-1250)'], ['iso-8859-2', 'Central European (ISO-8859-2)'],
          ['windows-1251', 'Cyrillic (Windows-1251)'], ['koi8-r', 'Cyrillic (KOI8-R)'], ['koi8-u', 'Cyrillic (KOI8-U)'],
          ['iso-8859-5', 'Cyrillic (ISO-8859-5)'], ['ibm866', 'Cyrillic (IBM866)'],
          ['windows-1253', 'Greek (Windows-1253)'], ['iso-8859-7', 'Greek (ISO-8859-7)'],
          ['windows-1254', 'Turkish (Windows-1254)'], ['windows-1257', 'Baltic (Windows-1257)'],
          ['windows-1255', 'Hebrew (Windows-1255)'], ['windows-1256', 'Arabic (Windows-1256)'],
          ['shift_jis', 'Japanese (Shift_JIS)'], ['euc-jp', 'Japanese (EUC-JP)'], ['iso-2022-jp', 'Japanese (ISO-2022-JP)'],
          ['gbk', 'Chinese Simplified (GBK)'], ['gb18030', 'Chinese Simplified (GB18030)'],
          ['big5', 'Chinese Traditional (Big5)'], ['euc-kr', 'Korean (EUC-KR)'],
        ],
      },
    ],
    note: 'Works offline using the fonts on your PC. Save files as UTF-8 for best results.',
  },
  {
    id: 'doc2pdf', group: 'Convert to PDF', name: 'Documents to PDF', icon: 'doc',
    accept: '.docx,.doc,.odt,.rtf,.xlsx,.xls,.ods,.csv,.pptx,.ppt,.odp', kind: 'doc', ordered: true,
    desc: 'Turn Word, Excel, PowerPoint and OpenDocument files into PDFs, one for each or all in one.',
    go: 'Create PDF',
    opts: [
      {
        key: 'fitWidth', label: 'Pages', type: 'seg', def: 'true',
        choices: [['true', 'Fit each sheet to the page width'], ['false', 'As the sheet sets them']],
        hints: {
          true: 'Spreadsheets: every sheet is scaled down until its columns fit across the page.',
          false: 'Spreadsheets: wide sheets go on across several pages, as their own page settings say.',
        },
      },
      { key: 'combine', label: 'Make one PDF, in the order of the list, with a bookmark per document', type: 'check', def: false },
    ],
    note: 'Converted on this PC by LibreOffice, with macros off and no network.',
  },
  {
    id: 'merge', group: 'Organize', name: 'Merge PDFs', icon: 'merge', accept: '.pdf', kind: 'pdf', ordered: true, min: 2,
    desc: 'Join several PDFs into one document. Use the arrows to set the order.', go: 'Merge PDFs',
    opts: [
      {
        key: 'mode', label: 'Mode', type: 'seg', choices: [['join', 'One after another'], ['alternate', 'Alternate pages']], def: 'join',
        hints: {
          join: 'Each file follows the one above it in the list.',
          alternate: 'For a two-sided scan: list the front sides first, then the back sides. Pages are taken from each in turn.',
        },
      },
      {
        key: 'bookmarks', label: 'Bookmarks', type: 'seg', choices: [['files', 'One per file'], ['keep', 'Keep the files\' own'], ['none', 'None']],
        def: 'files',
        hints: {
          files: 'A bookmark for each file, with the file\'s own bookmarks under it.',
          keep: 'The files\' own bookmarks side by side, without one for each file.',
          none: 'The merged PDF has no bookmarks.',
        },
      },
      {
        key: 'blankAfterOdd', label: 'Blank page after odd-length files', type: 'check', def: false, show: (o) => o.mode === 'join',
        hint: 'For double-sided printing: every file then starts on the front of a sheet.',
      },
      {
        key: 'reverseSecond', label: 'Reverse the second file', type: 'check', def: true, show: (o) => o.mode === 'alternate',
        hint: 'A feeder scans the back sides last page first; untick it if yours are in order.',
      },
    ],
  },
  {
    id: 'split', group: 'Organize', name: 'Split PDF', icon: 'split', accept: '.pdf', kind: 'pdf',
    desc: 'Break a PDF into smaller files, or pull out just the pages you need.', go: 'Split PDF',
    opts: [
      {
        key: 'mode', label: 'Mode', type: 'seg', def: 'every',
        choices: [['every', 'Every N pages'], ['range', 'Extract pages'], ['ranges', 'Ranges to files'], ['bookmarks', 'At bookmarks'], ['size', 'By size']],
        hints: {
          every: 'Files of the same number of pages each.',
          range: 'One file with the pages you list.',
          ranges: 'One file for each group of pages; separate the groups with ";".',
          bookmarks: 'A new file at each bookmark, named after it; it keeps the bookmarks inside it.',
          size: 'Files that each stay under a size, for e-mail limits and upload forms.',
        },
      },
      { key: 'span', label: 'Pages per file', type: 'number', def: 1, min: 1, max: 999, show: (o) => o.mode === 'every' },
      {
        key: 'pages', type: 'text', show: (o) => o.mode === 'range' || o.mode === 'ranges',
        label: (o) => (o.mode === 'ranges' ? 'Page groups' : 'Pages to keep'),
        ph: (o) => (o.mode === 'ranges' ? 'e.g. 1-3; 5; 7-l' : 'e.g. 1-3, 5 · odd · 10-l'),
      },
      {
        key: 'level', label: 'Bookmark level', type: 'number', def: 1, min: 1, max: 9, show: (o) => o.mode === 'bookmarks',
        hint: '1 splits at the top bookmarks (chapters); 2 at the ones under them (sections).',
      },
      {
        key: 'maxSize', label: 'Largest file (MB)', type: 'number', def: 10, min: 0.1, max: 10000, step: 'any', show: (o) => o.mode === 'size',
        hint: 'A page larger than this on its own becomes a file of its own.',
      },
    ],
  },
  {
    id: 'compress', group: 'Optimize', name: 'Compress PDF', icon: 'compress', accept: '.pdf', kind: 'pdf',
    desc: 'Shrink PDFs by removing duplicate fonts, images and unused data. Lossless keeps every pixel; Smaller also re-encodes large images.', go: 'Compress',
    opts: [
      {
        key: 'level', label: 'Level', type: 'seg', choices: [['lossless', 'Lossless'], ['smaller', 'Smaller']], def: 'lossless',
        hints: { lossless: 'Lossless keeps every pixel', smaller: 'Smaller re-encodes large images; text stays sharp' },
      },
    ],
  },
  {
    id: 'rotate', group: 'Optimize', name: 'Rotate PDF', icon: 'rotate', accept: '.pdf', kind: 'pdf',
    desc: 'Fix sideways or upside-down pages and save them that way.', go: 'Rotate',
    opts: [
      { key: 'degrees', label: 'Rotate', type: 'seg', choices: [['90', '90° right'], ['180', '180°'], ['270', '90° left']], def: '90' },
      { key: 'pages', label: 'Pages', type: 'text', ph: 'All pages — or e.g. 1-3, 5 · odd · 10-l' },
    ],
  },
  {
    id: 'ocr', group: 'Optimize', name: 'Make searchable', icon: 'ocr', accept: '.pdf', kind: 'pdf',
    desc: 'Recognise the text of scanned pages, so that it can be searched, selected and read aloud.', go: 'Make searchable',
    opts: [
      // The languages this PC can read come with the program's info.
      { key: 'languages', label: 'Languages', type: 'checks', local: true, def: ['eng'], choices: [['eng', 'English']] },
      {
        key: 'upright', label: 'Turn pages upright', type: 'check', def: true,
        hint: 'Sideways and upside-down scans are turned to read upright.',
      },
      {
        key: 'redo', label: 'Redo pages that already have text', type: 'check', def: false,
        hint: 'Replaces an earlier recognised layer; text that is really on the page is never touched.',
      },
    ],
    fields: ({ opts }) => [['languages', opts.languages.join('+')]],
    note: 'Read on this PC; the scans themselves are not changed.',
  },
  {
    id: 'organize', group: 'Organize', name: 'Organize pages', icon: 'pages', accept: '.pdf', kind: 'pdf',
    desc: 'See every page, then drag them into order, turn or delete them, and save one PDF.', go: 'Save PDF',
    opts: [],
    note: 'Click a page to select it; Shift or Ctrl selects several. Alt+arrow keys move the focused page.',
    // Form fields beyond the options, from what the page holds besides
    // them (see runServer).
    fields: ({ pagePlan }) => [['plan', JSON.stringify(pagePlan())]],
  },
  {
    id: 'protect', group: 'Secure', name: 'Protect PDF', icon: 'lock', accept: '.pdf', kind: 'pdf',
    desc: 'Lock PDFs with a password, and choose what readers may do with them.', go: 'Protect',
    opts: [
      { key: 'openPassword', label: 'Password to open', type: 'password', ph: 'None: anyone can open it' },
      { key: 'ownerPassword', label: 'Owner password', type: 'password', ph: 'None: a random one, never shown' },
      {
        key: 'allow', label: 'Readers may', type: 'checks', def: ['print', 'print-high', 'copy'],
        choices: [
          ['print', 'Print'], ['print-high', 'Print in high quality'], ['copy', 'Copy text and images'], ['edit', 'Edit'],
          ['forms', 'Fill forms'], ['comment', 'Comment'], ['assemble', 'Assemble pages'],
        ],
      },
    ],
    note: 'Encrypted with AES-256. The owner password opens the file with every permission; a locked file needs its current password in its row.',
  },
  {
    id: 'unlock', group: 'Secure', name: 'Unlock PDF', icon: 'unlock', accept: '.pdf', kind: 'pdf',
    desc: 'Remove the password and the restrictions from PDFs you can open.', go: 'Unlock', opts: [],
    note: 'Type the password of each locked file in its row. A file restricted by an owner password alone needs none.',
  },
  {
    id: 'pagenumbers', group: 'Edit', name: 'Page numbers', icon: 'number', accept: '.pdf', kind: 'pdf',
    desc: 'Number the pages of PDFs where readers see them, in any language.', go: 'Add numbers',
    opts: [
      {
        key: 'position', label: 'Position', type: 'select', def: 'bottom-center',
        choices: [
          ['top-left', 'Top left'], ['top-center', 'Top centre'], ['top-right', 'Top right'],
          ['bottom-left', 'Bottom left'], ['bottom-center', 'Bottom centre'], ['bottom-right', 'Bottom right'],
        ],
      },
      // The format goes out as one pattern (see fields): a preset's, or
      // the one typed.
      {
        key: 'preset', label: 'Format', type: 'select', local: true, def: '{n}',
        choices: [['{n}', '1'], ['Page {n} of {total}', 'Page 1 of 12'], ['{n} / {total}', '1 / 12'], ['', 'Custom pattern']],
      },
      { key: 'pattern', label: 'Pattern', type: 'text', local: true, ph: '{n} is the number, {total} the last one', show: (o) => o.preset === '' },
      { key: 'start', label: 'First number', type: 'number', def: 1, min: 0, max: 999999999 },
      { key: 'pages', label: 'Pages', type: 'text', ph: 'All pages — or e.g. 1-3, 5 · odd · 10-l' },
      { key: 'fontSize', label: 'Font size', type: 'number', def: 10, min: 4, max: 72 },
      { key: 'margin', label: 'Margin (points)', type: 'number', def: 28, min: 0, max: 288 },
    ],
    fields: ({ opts }) => [['format', opts.preset || opts.pattern]],
  },
  {
    id: 'watermark', group: 'Edit', name: 'Watermark', icon: 'mark', accept: '.pdf', kind: 'pdf',
    desc: 'Stamp a faint text or picture across the pages of PDFs, above or behind what is on them.', go: 'Add watermark',
    opts: [
      // Only the chosen kind goes out (see fields): the text, or the
      // picture as a file of its own beside the PDFs.
      {
        key: 'kind', label: 'Watermark', type: 'seg', local: true, choices: [['text', 'Text'], ['picture', 'Picture']], def: 'text',
        hints: { text: 'A line in any language, drawn with the fonts on your PC', picture: 'A PNG or JPEG picture, such as a logo' },
      },
      { key: 'text', label: 'Text', type: 'text', local: true, ph: 'e.g. DRAFT · CONFIDENTIAL', show: (o) => o.kind === 'text' },
      {
        key: 'stamp', label: 'Picture', type: 'file', local: true, accept: '.png,.jpg,.jpeg', def: null,
        hint: 'Chosen here, apart from the PDFs in the list', show: (o) => o.kind === 'picture',
      },
      { key: 'opacityPct', label: 'Opacity (%)', type: 'number', local: true, def: 30, min: 0, max: 100, hint: '0 is invisible, 100 fully solid' },
      { key: 'angle', label: 'Angle (degrees)', type: 'number', min: -360, max: 360, ph: 'Diagonal', hint: 'Empty runs along the page\'s diagonal; 0 is level' },
      { key: 'sizePct', label: 'Size (% of page width)', type: 'number', local: true, def: 50, min: 1, max: 100, hint: 'How wide the watermark is next to the page' },
      {
        key: 'position', label: 'Position', type: 'select', def: 'center', hint: 'Where on the page, as the reader shows it',
        choices: [
          ['center', 'Centre'], ['top-left', 'Top left'], ['top-center', 'Top centre'], ['top-right', 'Top right'],
          ['bottom-left', 'Bottom left'], ['bottom-center', 'Bottom centre'], ['bottom-right', 'Bottom right'],
        ],
      },
      {
        key: 'layer', label: 'Layer', type: 'seg', def: 'above', choices: [['above', 'Above the page'], ['behind', 'Behind the page']],
        hints: { above: 'Drawn over the text and pictures', behind: 'Drawn under them; hidden where a page is filled' },
      },
      { key: 'pages', label: 'Pages', type: 'text', ph: 'All pages — or e.g. 1-3, 5 · odd · 10-l', hint: 'The pages that get the watermark' },
    ],
    fields: ({ opts }) => [
      ...(opts.kind === 'text' ? [['text', opts.text]] : opts.stamp ? [['stamp', opts.stamp]] : []),
      ['opacity', percentShare(opts.opacityPct)],
      ['scale', percentShare(opts.sizePct)],
    ],
  },
];

// A percentage typed in a field as the share the server takes (0.3 for
// 30); empty when nothing is typed, for the server's default.
function percentShare(typed) {
  return String(typed).trim() === '' ? '' : String(Number(typed) / 100);
}

export const PRIMARY = ['pdf2img', 'img2pdf', 'merge', 'compress'];

export const ENDPOINT = {
  img2pdf: 'images-to-pdf', txt2pdf: 'text-to-pdf', merge: 'merge', split: 'split', compress: 'compress', rotate: 'rotate',
  organize: 'organize', protect: 'protect', unlock: 'unlock', doc2pdf: 'documents-to-pdf', pagenumbers: 'page-numbers',
  watermark: 'watermark', ocr: 'ocr',
};

export const KIND_WORD = { pdf: 'PDF files', img: 'images', txt: 'text files', doc: 'documents' };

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
  pages: '<rect x="3" y="3" width="7" height="9" rx="1.5"/><rect x="14" y="3" width="7" height="9" rx="1.5"/><rect x="3" y="15" width="7" height="6" rx="1.5"/><path d="M14 18h7M18 15l3 3-3 3"/>',
  grip: '<path d="M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01"/>',
  left: '<path d="M3 12a9 9 0 1 0 2.64-6.36L3 8"/><path d="M3 3v5h5"/>',
  lock: '<rect x="4" y="11" width="16" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4M12 15v2"/>',
  unlock: '<rect x="4" y="11" width="16" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 7.75-1.4M12 15v2"/>',
  doc: '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M8 12h8M8 15h8M8 18h5"/>',
  number: '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M11 14l2-1.5V18"/>',
  ocr: '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h4"/><path d="M14 3v5h5v3M8 9h3M8 13h5"/><circle cx="16.5" cy="16.5" r="3"/><path d="M18.7 18.7L21 21"/>',
  mark: '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M12 10.5c-1.7 2.1-2.5 3.4-2.5 4.6a2.5 2.5 0 0 0 5 0c0-1.2-.8-2.5-2.5-4.6z"/>',
  eye: '<path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
};

// The pop-up's own marks, drawn heavier than the line icons.
export const MARK = {
  ok: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  err: '<path d="M12 5v9M12 19h.01"/>',
};

export function svg(key) {
  return `<svg class="ic" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${IC[key]}</svg>`;
}
