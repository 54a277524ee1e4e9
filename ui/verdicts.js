// Whether each listed file can be used, found as it is added: a PDF when
// pdf.js opens it for its picture, an image by the application's own
// readers (the browser's can't tell, and can't read TIFF at all). A run
// with a file that can't be used is refused before anything is sent.

import { api } from './api.js';

const verdicts = new WeakMap();  // file → promise of why it can't be used, or null
const known = new WeakMap();     // file → why, once its verdict is in

// Takes verdict (a promise of why file can't be used, or null) as the
// file's; shown runs once it is in.
export function judge(file, verdict, shown) {
  verdicts.set(file, verdict.then((why) => {
    if (why) known.set(file, why);
    else known.delete(file);
    shown();
    return why;
  }));
}

export const judged = (file) => verdicts.has(file);

// Why file can't be used, as far as is known now.
export const whyNot = (file) => known.get(file);

// Why pdf.js couldn't open file, in the user's words: a file with no PDF
// header near its start isn't one at all (and may plainly be text), the
// rest are damaged.
export async function pdfTrouble(file) {
  const head = new Uint8Array(await file.slice(0, 1024).arrayBuffer());
  if (new TextDecoder('latin1').decode(head).includes('%PDF')) return `"${file.name}" is damaged and can't be read`;
  if (!head.length) return `"${file.name}" isn't a PDF (it is empty)`;
  const plain = head.every((b) => b >= 0x20 || b === 0x09 || b === 0x0a || b === 0x0d);
  return `"${file.name}" isn't a PDF${plain ? ' (it looks like plain text)' : ''}`;
}

// Images are sent to the check a few at a time.
const CHECKS_AT_ONCE = 3;
let running = 0;
const waiting = [];

function inCheckTurn(job) {
  return new Promise((resolve) => {
    const start = () => {
      running++;
      job().then(resolve, () => resolve(null)).finally(() => {
        running--;
        waiting.shift()?.();
      });
    };
    if (running < CHECKS_AT_ONCE) start();
    else waiting.push(start);
  });
}

// The application's verdict on an image. A check that gets no answer
// decides nothing: the run finds out.
export function checkImage(file) {
  return inCheckTurn(() => api(`/api/check/image?name=${encodeURIComponent(file.name)}`, { method: 'POST', body: file })
    .then(() => null, (e) => (e instanceof TypeError ? null : e.message)));
}

// A verdict still out after this long is left to the run.
const WAIT_MS = 1500;

// Why each of files can't be used, once their verdicts are in or the
// wait is over; one line each.
export async function unusable(files) {
  const late = new Promise((resolve) => { setTimeout(resolve, WAIT_MS, null); });
  const whys = await Promise.all(files.map((f) => Promise.race([verdicts.get(f) ?? null, late])));
  return [...new Set(whys.filter(Boolean))];
}

// One message for all of them.
export function refusal(whys) {
  return whys.length === 1 ? whys[0] : `${whys.length} files can't be used: ${whys.join('; ')}`;
}
