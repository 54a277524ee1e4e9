// Multipart bodies for the upload routes, built by hand where a test needs
// bytes that FormData would not send (control characters, invalid UTF-8).
export const boundary = 'tarvelo-test-boundary';

// parts: [{ name, filename?, data }]; filename and data may be Buffers.
export function rawForm(parts) {
  const chunks = [];
  for (const p of parts) {
    chunks.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"`));
    if (p.filename !== undefined) chunks.push(Buffer.from('; filename="'), Buffer.from(p.filename), Buffer.from('"'));
    chunks.push(Buffer.from('\r\n\r\n'), Buffer.from(p.data ?? ''), Buffer.from('\r\n'));
  }
  chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return Buffer.concat(chunks);
}

export const formType = `multipart/form-data; boundary=${boundary}`;

// Posts files ([name, bytes] pairs, in order) and plain fields to route;
// returns the status and the parsed JSON reply.
export async function upload(s, route, files, fields = {}) {
  const fd = new FormData();
  for (const [name, bytes] of files) fd.append('files', new Blob([bytes]), name);
  for (const [k, v] of Object.entries(fields)) fd.append(k, v);
  const res = await s.api(route, { method: 'POST', body: fd });
  return { status: res.status, body: await res.json() };
}

export async function uploadRaw(s, route, parts) {
  const res = await s.api(route, { method: 'POST', body: rawForm(parts), headers: { 'Content-Type': formType } });
  return { status: res.status, body: await res.json() };
}
