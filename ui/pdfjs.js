// pdf.js, for the converters and the page pictures. It loads beside the
// page instead of holding up its first paint.

export const pdfLib = import('./vendor/pdf.min.mjs').then((lib) => {
  lib.GlobalWorkerOptions.workerSrc = './vendor/pdf.worker.min.mjs';
  return lib;
});
