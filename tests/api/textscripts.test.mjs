// Text to PDF in scripts that need shaping or carry marks, judged against
// Chromium's print engine; and files in older encodings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, chmodSync, copyFileSync, rmSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startServer } from './server.mjs';
import { upload } from './form.mjs';
import { assertSoundPDF, pdffonts, pdfinfoFields, pdftotext, run } from './pdf.mjs';

// One line each, at a size where marks are several pixels tall.
const size = 20;
const scripts = [
  ['arabic', 'كَتَبَ الوَلَدُ دَرْسَهُ بِسُرْعَةٍ'],
  ['hebrew', 'שָׁלוֹם עוֹלָם בְּרֵאשִׁית'],
  ['hindi', 'क्षत्रिय हिन्दी किताब'],
  ['bengali', 'বাংলা ভাষা ক্ষমা কিছু'],
  ['tamil', 'தமிழ் மொழி கொண்டு'],
  ['thai', 'สวัสดีชาวโลก น้ำใจ'],
  ['khmer', 'ភាសាខ្មែរ ស្រុកខ្មែរ'],
  ['myanmar', 'မြန်မာဘာသာ ကြိုဆိုပါသည်'],
];

// The characters, without the line ends and spaces that wrapping moves.
const letters = (t) => t.normalize('NFKC').replace(/\s+/g, '');

// pdftotext's text of a PDF without the embedding controls it puts around
// right-to-left lines.
const copied = (pdf) => pdftotext(pdf).replace(/[\u202a-\u202e]/g, '').trim();

const scratch = mkdtempSync(join(tmpdir(), 'tarvelo-scripts-'));
let s;
before(async () => {
  // A browser that is found but never delivers: every file takes the
  // writer route, as on a desktop without one.
  writeFileSync(join(scratch, 'microsoft-edge'), '#!/bin/sh\nexit 1\n');
  chmodSync(join(scratch, 'microsoft-edge'), 0o755);
  s = await startServer({ PATH: `${scratch}:${process.env.PATH}` });
});
after(async () => {
  await s.stop();
  rmSync(scratch, { recursive: true, force: true });
});

// The page's ink (pixels darker than mid-grey) at dpi, cropped to its
// bounding box.
function ink(pdf, page, dpi) {
  const base = join(scratch, `ink-${page}`);
  run('pdftoppm', ['-gray', '-r', String(dpi), '-f', String(page), '-l', String(page), '-singlefile', pdf, base]);
  const data = readFileSync(base + '.pgm');
  rmSync(base + '.pgm');
  // P5 header: magic, width, height, maximum, each followed by white space.
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(data.subarray(0, 64).toString('latin1'));
  const [w, h] = [Number(header[1]), Number(header[2])];
  const pixels = data.subarray(header[0].length);
  let [x0, y0, x1, y1] = [w, h, -1, -1];
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++)
      if (pixels[y * w + x] < 128) [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
  const width = x1 - x0 + 1, height = y1 - y0 + 1;
  const on = new Uint8Array(Math.max(0, width * height));
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) on[y * width + x] = pixels[(y + y0) * w + x + x0] < 128 ? 1 : 0;
  return { width, height, on };
}

// The blobs of connected ink (a letter, a dot, a vowel sign, a mark) as
// their bounding boxes [x0, y0, x1, y1].
function blobs(img) {
  const seen = new Uint8Array(img.on.length), out = [];
  for (let start = 0; start < img.on.length; start++) {
    if (!img.on[start] || seen[start]) continue;
    const box = [img.width, img.height, -1, -1], stack = [start];
    seen[start] = 1;
    while (stack.length) {
      const p = stack.pop(), x = p % img.width, y = (p - x) / img.width;
      box[0] = Math.min(box[0], x); box[1] = Math.min(box[1], y);
      box[2] = Math.max(box[2], x); box[3] = Math.max(box[3], y);
      for (let v = -1; v <= 1; v++)
        for (let u = -1; u <= 1; u++) {
          const nx = x + u, ny = y + v, q = ny * img.width + nx;
          if (nx >= 0 && ny >= 0 && nx < img.width && ny < img.height && img.on[q] && !seen[q]) {
            seen[q] = 1;
            stack.push(q);
          }
        }
    }
    out.push(box);
  }
  return out;
}

// The share of a's blobs that b has too, moved by (dx, dy): a blob whose
// four edges lie within two pixels of one of b's.
function shared(a, b, dx, dy) {
  const near = (p, q) => Math.abs(p[0] - q[0] - dx) <= 2 && Math.abs(p[1] - q[1] - dy) <= 2 &&
    Math.abs(p[2] - q[2] - dx) <= 2 && Math.abs(p[3] - q[3] - dy) <= 2;
  return a.length ? a.filter((p) => b.some((q) => near(p, q))).length / a.length : 0;
}

// How well two drawings of one line agree: the lower of the two shares of
// blobs found in the other drawing, at the best small shift. A mark over
// the wrong letter, a visible virama, a vowel sign on the wrong side of its
// consonant or a conjunct drawn as separate letters each leave blobs that
// the other drawing does not have.
function agreement(a, b) {
  const [pa, pb] = [blobs(a), blobs(b)];
  let best = 0;
  for (let dy = -2; dy <= 2; dy++)
    for (let dx = -2; dx <= 2; dx++) best = Math.max(best, Math.min(shared(pa, pb, dx, dy), shared(pb, pa, -dx, -dy)));
  return best;
}

// The families of the fonts a PDF embeds, as fontconfig names them.
function families(pdf) {
  return pdffonts(pdf).map((row) => {
    const postscript = row.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, '');
    return run('fc-list', [`:postscriptname=${postscript}`, 'family']).trim().split('\n')[0].split(',')[0];
  });
}

// Chromium's print engine draws each text on its own page, in the given
// font families, at the same size.
function chromiumPrint(texts) {
  const page = join(scratch, 'reference.html'), out = join(scratch, 'reference.pdf');
  const escape = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const body = texts.map(([text, fams]) => `<div style='font-family:${fams.map((f) => `"${f}"`).join(',')}'>` +
    `${escape(text)}</div>`).join('');
  writeFileSync(page, '<!doctype html><meta charset="utf-8"><style>@page{size:A4;margin:20mm}' +
    `body{margin:0}div{font-size:${size}pt;white-space:pre;unicode-bidi:plaintext;break-after:page}</style>${body}`);
  const sandbox = process.getuid() === 0 ? ['--no-sandbox'] : [];
  execFileSync('/usr/bin/chromium', ['--headless', '--disable-gpu', ...sandbox, '--no-pdf-header-footer',
    `--user-data-dir=${join(scratch, 'profile')}`, `--print-to-pdf=${out}`, `file://${page}`],
  { stdio: 'ignore', timeout: 120000 });
  return out;
}

// Texts and a word to find in each: Arabic and Persian copy out as the
// letters typed, not the presentation forms drawn, lam-alef ligatures
// included; Hebrew and Hindi stay as they were.
const typed = [
  ['arabic', 'تقرير عن العمل', 'تقرير'],
  ['lamalef', 'لا إله إلا الله', 'إلا'],
  ['harakat', 'كَتَبَ الوَلَدُ دَرْسَهُ', 'الوَلَدُ'],
  ['persian', 'گزارش کار روزانه', 'گزارش'],
  ['mixed', 'The word تقرير means report', 'تقرير'],
  ['hebrew', 'שָׁלוֹם עוֹלָם', 'עוֹלָם'],
  ['hindi', 'हिन्दी किताब', 'किताब'],
];

test('copied out of the writer\'s PDF, a text is the letters typed', async () => {
  const r = await upload(s, '/api/text-to-pdf', typed.map(([name, text]) => [`${name}.txt`, text]));
  assert.equal(r.status, 200, JSON.stringify(r.body));
  for (const [i, [name, text, word]] of typed.entries()) {
    const pdf = r.body.files[i];
    assertSoundPDF(pdf);
    assert.match(pdfinfoFields(pdf).Producer, /cairo/, name);
    assert.ok(pdftotext(pdf).normalize('NFC').includes(word.normalize('NFC')), `${name}: ${pdftotext(pdf)}`);
    // Canonical order of marks, but no folding of presentation forms.
    const plain = (t) => t.normalize('NFC').replace(/\s+/g, '');
    assert.equal(plain(copied(pdf)), plain(text), name);
  }
});

// Samples of a few hundred characters, each saved in an older encoding of
// its language.
const japanese = '吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で' +
  'ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで聞くと' +
  'それは書生という人間中で一番獰悪な種族であったそうだ。この書生というのは時々我々を捕えて煮て食うという話である。';
const simplified = '中华人民共和国是工人阶级领导的、以工农联盟为基础的人民民主专政的社会主义国家。社会主义制度是' +
  '中华人民共和国的根本制度。禁止任何组织或者个人破坏社会主义制度。中华人民共和国的一切权力属于人民。' +
  '人民行使国家权力的机关是全国人民代表大会和地方各级人民代表大会。人民依照法律规定，通过各种途径和形式，' +
  '管理国家事务，管理经济和文化事业，管理社会事务。';
const traditional = '學而時習之，不亦說乎？有朋自遠方來，不亦樂乎？人不知而不慍，不亦君子乎？其為人也孝弟，' +
  '而好犯上者，鮮矣；不好犯上，而好作亂者，未之有也。君子務本，本立而道生。孝弟也者，其為仁之本與！' +
  '巧言令色，鮮矣仁！吾日三省吾身：為人謀而不忠乎？與朋友交而不信乎？傳不習乎？';
const korean = '모든 인간은 태어날 때부터 자유로우며 그 존엄과 권리에 있어 동등하다. 인간은 천부적으로 이성과 ' +
  '양심을 부여받았으며 서로 형제애의 정신으로 행동하여야 한다. 모든 사람은 인종, 피부색, 성, 언어, 종교, ' +
  '정치적 또는 기타의 견해, 민족적 또는 사회적 출신, 재산, 출생 또는 기타의 지위 등에 따른 어떠한 종류의 ' +
  '구별도 없이, 이 선언에 규정된 모든 권리와 자유를 향유할 자격이 있다.';
const russian = 'Все люди рождаются свободными и равными в своем достоинстве и правах. Они наделены разумом и ' +
  'совестью и должны поступать в отношении друг друга в духе братства. Каждый человек должен обладать всеми ' +
  'правами и всеми свободами, провозглашенными настоящей Декларацией, без какого бы то ни было различия, ' +
  'как-то в отношении расы, цвета кожи, пола, языка, религии, политических или иных убеждений.';
const greek = 'Όλοι οι άνθρωποι γεννιούνται ελεύθεροι και ίσοι στην αξιοπρέπεια και τα δικαιώματα. Είναι ' +
  'προικισμένοι με λογική και συνείδηση, και οφείλουν να συμπεριφέρονται μεταξύ τους με πνεύμα αδελφοσύνης. ' +
  'Κάθε άνθρωπος δικαιούται να επικαλείται όλα τα δικαιώματα και όλες τις ελευθερίες που προκηρύσσει η ' +
  'παρούσα Διακήρυξη, χωρίς καμία απολύτως διάκριση.';
const hebrew = 'כל בני האדם נולדו בני חורין ושווים בערכם ובזכויותיהם. כולם חוננו בתבונה ובמצפון, לפיכך חובה ' +
  'עליהם לנהוג איש ברעהו ברוח של אחוה. כל אדם זכאי לזכויות ולחירויות שנקבעו בהכרזה זו ללא הפליה כלשהיא ' +
  'מטעמי גזע, צבע, מין, לשון, דת, דעה פוליטית או דעה בבעיות אחרות, מוצא לאומי או חברתי, קנין, לידה או מעמד אחר.';
const arabic = 'يولد جميع الناس أحرارا متساوين في الكرامة والحقوق. وقد وهبوا عقلا وضميرا وعليهم أن يعامل ' +
  'بعضهم بعضا بروح الإخاء. لكل إنسان حق التمتع بكافة الحقوق والحريات الواردة في هذا الإعلان، دون أي تمييز، ' +
  'كالتمييز بسبب العنصر أو اللون أو الجنس أو اللغة أو الدين أو الرأي السياسي أو أي رأي آخر.';
const western = '\u201cDéjà vu,\u201d she said \u2014 the café’s crème brûlée cost €12, and the naïve ' +
  'garçon’s façade… ‘Señor Muñoz’ paid 15 € for a smörgåsbord at the Ærø hotel. ' +
  'Über-fancy piñatas cost €7.50 each; the Zoë & Chloë fête raised €1,250 for the Bjørnstad fund. ';

const encoded = [
  ['shift_jis', 'SHIFT_JIS', japanese],
  ['euc-jp', 'EUC-JP', japanese],
  ['gb2312', 'GB2312', simplified],
  ['gbk', 'GBK', simplified],
  ['big5', 'BIG5', traditional],
  ['euc-kr', 'EUC-KR', korean],
  ['koi8-r', 'KOI8-R', russian],
  ['cp1251', 'CP1251', russian],
  ['iso-8859-7', 'ISO-8859-7', greek],
  ['cp1255', 'CP1255', hebrew],
  ['cp1256', 'CP1256', arabic],
];

test('files in older encodings are read in them and named in the note', { timeout: 120000 }, async () => {
  const files = encoded.map(([name, iconvName, text]) =>
    [`${name}.txt`, execFileSync('iconv', ['-f', 'UTF-8', '-t', iconvName], { input: text })]);
  // True Windows-1252 (curly quotes, the euro sign) and a short file that
  // could be several encodings both stay Windows-1252.
  files.push(['western.txt', execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP1252'], { input: western.repeat(2) })]);
  files.push(['short.txt', Buffer.from('caf\xe9 cr\xe8me', 'latin1')]);
  const r = await upload(s, '/api/text-to-pdf', files);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  const notes = r.body.note.split(' · ');
  assert.equal(notes[0], `${files.length} text file(s) converted`);
  assert.deepEqual(notes.slice(-2), ['"western.txt" was read as Windows-1252',
    '"short.txt" was read as Windows-1252. If characters look wrong, choose the Encoding or save as UTF-8']);
  for (const [i, [name, , text]] of encoded.entries()) {
    assert.match(notes[i + 1], new RegExp(`^"${name}\\.txt" was read as \\S+$`), r.body.note);
    assertSoundPDF(r.body.files[i]);
    assert.equal(letters(copied(r.body.files[i])), letters(text), name);
  }
  assert.equal(letters(pdftotext(r.body.files.at(-2))), letters(western.repeat(2)));
  assert.equal(letters(pdftotext(r.body.files.at(-1))), letters('café crème'));
});

test('scripts with marks and shaping match the print engine, through the writer', { timeout: 240000 }, async (t) => {
  const r = await upload(s, '/api/text-to-pdf', scripts.map(([name, text]) => [`${name}.txt`, text]),
    { fontSize: String(size) });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.note, `${scripts.length} text file(s) converted`);
  const ours = r.body.files;
  const reference = chromiumPrint(scripts.map(([, text], i) => [text, families(ours[i])]));
  const scores = scripts.map(([name], i) => [name, agreement(ink(ours[i], 1, 100), ink(reference, i + 1, 100))]);
  t.diagnostic(`agreement with the print engine: ${scores.map(([name, a]) => `${name} ${a.toFixed(3)}`).join(', ')}`);
  for (const [i, [name, text]] of scripts.entries()) {
    assertSoundPDF(ours[i]);
    assert.match(pdfinfoFields(ours[i]).Producer, /cairo/, name);
    assert.ok(scores[i][1] >= 0.98, `${name}: ${scores[i][1]}`);
    // Copied out, the text is the input's characters in logical order.
    assert.equal(letters(copied(ours[i])), letters(text), name);
  }
});

// A sentence or two, each in an older encoding of its language, with the
// name the note gives that encoding.
const short = [
  ['koi8.txt', 'KOI8-R', 'Познание мира начинается с вопроса.', 'KOI8-R'],
  ['cp1251.txt', 'CP1251', 'Съешь же ещё этих мягких французских булок, да выпей чаю.', 'Windows-1251'],
  ['greek.txt', 'ISO-8859-7', 'Καλημέρα, τι κάνεις σήμερα; Άνοιξη!', 'ISO-8859-7'],
  ['cp1253.txt', 'CP1253', 'Άνοιξη στην Αθήνα, ένα μικρό σπίτι.', 'Windows-1253'],
  ['czech.txt', 'CP1250', 'Příliš žluťoučký kůň úpěl ďábelské ódy.', 'Windows-1250'],
  ['polish.txt', 'CP1250', 'Zażółć gęślą jaźń, to jest zdanie po polsku.', 'Windows-1250'],
];
const inEncoding = (iconvName, text) => execFileSync('iconv', ['-f', 'UTF-8', '-t', iconvName], { input: text });

test('short texts in older encodings are read by their letters, each file named in the note', async () => {
  const r = await upload(s, '/api/text-to-pdf', short.map(([name, iconvName, text]) => [name, inEncoding(iconvName, text)]));
  assert.equal(r.status, 200, JSON.stringify(r.body));
  assert.equal(r.body.note, `${short.length} text file(s) converted · ` +
    short.map(([name, , , title]) => `"${name}" was read as ${title}`).join(' · ') +
    '. If characters look wrong, choose the Encoding or save as UTF-8');
  for (const [i, [name, , text]] of short.entries()) {
    assertSoundPDF(r.body.files[i]);
    assert.equal(copied(r.body.files[i]), text, name);
  }
});

test('the chosen encoding goes before the guess; one we don\'t know is refused', async () => {
  const koi8 = inEncoding('KOI8-R', 'Познание');
  const cases = [
    // label, file, its text, the note after the count
    ['auto', koi8, 'Познание', ' · "a.txt" was read as KOI8-R. If characters look wrong, choose the Encoding or save as UTF-8'],
    ['windows-1251', koi8, 'рПЪОБОЙЕ', ' · "a.txt" was read as Windows-1251'],
    [' CP1251 ', koi8, 'рПЪОБОЙЕ', ' · "a.txt" was read as Windows-1251'],
    ['koi8-r', koi8, 'Познание', ' · "a.txt" was read as KOI8-R'],
    ['windows-1251', Buffer.from('Привет'), 'РџСЂРёРІРµС‚', ' · "a.txt" was read as Windows-1251'],
    ['utf-16le', Buffer.from('H\0i\0'), 'Hi', ''],
    ['utf-8', Buffer.from('a\xffb', 'latin1'), 'a\ufffdb', ''],
  ];
  for (const [label, bytes, text, note] of cases) {
    const r = await upload(s, '/api/text-to-pdf', [['a.txt', bytes]], { encoding: label });
    assert.equal(r.status, 200, JSON.stringify(r.body));
    assert.equal(r.body.note, `1 text file(s) converted${note}`, label);
    assertSoundPDF(r.body.files[0]);
    assert.equal(copied(r.body.files[0]), text, label);
  }
  const before = readdirSync(s.outDir);
  const r = await upload(s, '/api/text-to-pdf', [['a.txt', koi8]], { encoding: 'latin-9' });
  assert.equal(r.status, 400);
  assert.equal(r.body.error, 'unknown encoding "latin-9": leave Encoding on Automatic or choose one it lists');
  assert.deepEqual(readdirSync(s.outDir), before);
  assert.deepEqual(s.leftovers(), []);
});

test('every encoding the page offers is one the server reads', async () => {
  // The page's catalogue, an ES module named as one.
  const catalogue = join(scratch, 'catalogue.mjs');
  copyFileSync(new URL('../../ui/catalogue.js', import.meta.url), catalogue);
  const { TOOLS } = await import(pathToFileURL(catalogue));
  const option = TOOLS.find((t) => t.id === 'txt2pdf').opts.find((o) => o.key === 'encoding');
  assert.equal(option.def, 'auto');
  assert.deepEqual(option.choices[0], ['auto', 'Automatic']);
  for (const [value] of option.choices) {
    const r = await upload(s, '/api/text-to-pdf', [['plain.txt', 'plain']], { encoding: value });
    assert.equal(r.status, 200, `${value}: ${JSON.stringify(r.body)}`);
  }
});
