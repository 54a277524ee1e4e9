// Talking to the application: plain calls and output jobs.

import { state, token } from './state.js';

export async function api(path, init = {}) {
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
