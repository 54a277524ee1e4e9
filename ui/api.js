// Talking to the application: plain calls and output jobs.

import { state, token } from './state.js';

// A reply's JSON, or the error it carries.
function answer(ok, statusText, text) {
  let body;
  try {
    body = JSON.parse(text);
  } catch {
    body = { error: 'The converter stopped responding.' };
  }
  if (!ok || body?.error) throw new Error(body?.error || statusText);
  return body;
}

export async function api(path, init = {}) {
  const res = await fetch(path, { ...init, headers: { 'X-Token': token, ...init.headers } });
  return answer(res.ok, res.statusText, await res.text());
}

// A run was stopped by the user; the run flow tells it from failures.
export class Cancelled extends Error {
  constructor() {
    super('Cancelled.');
    this.name = 'Cancelled';
  }
}

// Posts a form like api does, with headers beside the token, reporting
// how much of it has gone out (sent(fraction)) and closing the connection
// when signal aborts. fetch reports no upload progress, hence the older
// request object.
export function upload(path, form, sent, signal, headers = {}) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', path);
    xhr.setRequestHeader('X-Token', token);
    for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
    xhr.upload.onprogress = (e) => { if (e.lengthComputable && e.total) sent(e.loaded / e.total); };
    xhr.upload.onload = () => sent(1);
    xhr.onload = () => {
      try {
        resolve(answer(xhr.status >= 200 && xhr.status < 300, xhr.statusText, xhr.responseText));
      } catch (e) {
        reject(e);
      }
    };
    // The same words fetch uses when no reply comes at all.
    xhr.onerror = () => reject(new TypeError('Failed to fetch'));
    xhr.onabort = () => reject(new Cancelled());
    if (signal.aborted) return reject(new Cancelled());
    signal.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(form);
  });
}

export async function startJob(folder, zip) {
  const r = await api('/api/job/start', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ folder, zip: !!zip, outDir: state.outDir }),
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
export function abortJob(job) {
  if (job) api(`/api/job/abort?job=${job}`, { method: 'POST' }).catch(() => {});
}

// Opens a job, lets produce send its files into it and finishes it; on any
// failure the job is aborted, so nothing of it reaches the output folder.
export async function inJob(folder, zip, produce) {
  const job = await startJob(folder, zip);
  try {
    await produce((name, blob) => addToJob(job, name, blob));
    return await finishJob(job);
  } catch (e) {
    abortJob(job);
    throw e;
  }
}
