// Page lists that the user types: "1-3, 5", "odd", "10-l", "!4". The same
// syntax as the application's Split and Rotate, so a list means the same
// in every tool: white space anywhere is dropped, then tokens between
// single commas. "l" is the last page; a leading "!" or "n" deselects.
// Numbers are BigInts, as the application reads them up to 2^63 - 1.

const MAX = 2n ** 63n - 1n;
const SPACE = /\p{White_Space}/gu;
// One side of a span: a page number, the last page, or the last page less N.
const SIDE = String.raw`(\d+|l(?:-\d+)?)`;
// Each form as [pattern, from, thru]; thru null runs to the last page.
const FORMS = [
  [new RegExp(`^-${SIDE}$`), () => '1', (m) => m[1]],
  [new RegExp(`^${SIDE}$`), (m) => m[1], (m) => m[1]],
  [/^(\d+|l-\d+)-$/, (m) => m[1], () => null],
  [new RegExp(String.raw`^(\d+)-${SIDE}$`), (m) => m[1], (m) => m[2]],
];

function parse(token) {
  if (token === 'even' || token === 'odd') return { step: token };
  const off = token[0] === '!' || token[0] === 'n';
  const body = off ? token.slice(1) : token;
  for (const [pattern, from, thru] of FORMS) {
    const m = pattern.exec(body);
    if (m) return { off, from: from(m), thru: thru(m) };
  }
  return null;
}

// The tokens of a list, or null when it can't be read; blank text gives none.
export function pageTokens(text) {
  const joined = String(text ?? '').replace(SPACE, '');
  if (!joined) return [];
  const tokens = joined.split(',');
  return tokens.every(parse) ? tokens : null;
}

// One side against a page count: BigInt, or null past 2^63 - 1.
function side(text, count) {
  const last = text.startsWith('l');
  const n = BigInt(last ? text.slice(2) || 0 : text);
  if (n > MAX) return null;
  return last ? count - n : n;
}

// Marks from..thru (BigInts) in runs, a sorted list of disjoint [from, thru].
function mark(runs, from, thru, on) {
  const kept = runs.flatMap(([f, t]) => (t < from || f > thru ? [[f, t]]
    : [...(f < from ? [[f, from - 1n]] : []), ...(t > thru ? [[thru + 1n, t]] : [])]));
  if (on) kept.push([from, thru]);
  kept.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  const merged = [];
  for (const r of kept) {
    const prev = merged.at(-1);
    if (prev && r[0] <= prev[1] + 1n) prev[1] = r[1] > prev[1] ? r[1] : prev[1];
    else merged.push([...r]);
  }
  return merged;
}

// What the tokens select in a document of count pages: pages ascending,
// page 0 in front when marked; pastEnd, the runs past the last page that
// the list names ("9", "9-12"). null when a number is past 2^63 - 1.
export function choosePages(tokens, count) {
  const total = BigInt(count);
  const marked = new Array(count + 1).fill(false);
  let past = [];
  for (const token of tokens) {
    const t = parse(token);
    let lo = 1n;
    let hi = total;
    let step = 1n;
    if (t.step) {
      lo = t.step === 'even' ? 2n : 1n;
      step = 2n;
    } else {
      const from = side(t.from, total);
      const thru = t.thru === null ? total : side(t.thru, total);
      if (from === null || thru === null) return null;
      lo = from;
      hi = thru < total ? thru : total;
      if (t.thru !== null && !t.thru.startsWith('l') && thru > total && lo <= thru)
        past = mark(past, lo > total ? lo : total + 1n, thru, !t.off);
      if ((t.from.startsWith('l') && lo < 1n) || lo > total) continue;
    }
    for (let p = lo; p <= hi; p += step) marked[Number(p)] = !t.off;
  }
  const pages = [];
  marked.forEach((on, p) => { if (on) pages.push(p); });
  return { pages, pastEnd: past.map(([f, t]) => (f === t ? `${f}` : `${f}-${t}`)) };
}

// page 9 is past the end of "a.pdf", which has 4 pages
export function pastEndNote(pastEnd, name, count) {
  const one = pastEnd.length === 1 && !pastEnd[0].includes('-');
  const runs = pastEnd.length > 1 ? `${pastEnd.slice(0, -1).join(', ')} and ${pastEnd.at(-1)}` : pastEnd[0];
  return `${one ? 'page' : 'pages'} ${runs} ${one ? 'is' : 'are'} past the end of "${name}", which has ${count} ${count === 1 ? 'page' : 'pages'}`;
}
