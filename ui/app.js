const token = new URLSearchParams(location.search).get('t') || '';

async function api(path) {
  const res = await fetch(path, { headers: { 'X-Token': token } });
  const body = await res.json();
  if (!res.ok) throw new Error(body.error);
  return body;
}

const status = document.getElementById('status');
api('/api/info')
  .then((info) => { status.textContent = `Saving to ${info.outDir}`; })
  .catch((e) => { status.textContent = e.message; });
