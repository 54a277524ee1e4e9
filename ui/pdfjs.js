// pdf.js, for the converters and the page pictures. It loads beside the
// page instead of holding up its first paint.

export const pdfLib = import('./vendor/pdf.min.mjs').then((lib) => {
  lib.GlobalWorkerOptions.workerSrc = './vendor/pdf.worker.min.mjs';
  return lib;
});

// One worker parses every document the page opens: starting one takes
// longer than opening a document in it. Documents opened with it leave it
// running when they are destroyed.
let worker = null;
export async function pdfWorker() {
  const lib = await pdfLib;
  worker ??= new lib.PDFWorker();
  return worker;
}
