/*
 * Both functions open the input, write it whole to output and pass the document to closeLater even
 * when the write failed.
 */
#include "pdftools/lockpdf.h"

#include "pdftools/pdfio.h"

namespace tarvelo {

outcome<> protectPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                     const protection& lock) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    auto written = writePDF(**doc, output, ctx, flush::now, &lock);
    closeLater(std::move(*doc));
    return written;
}

outcome<bool> unlockPDF(const convCtx& ctx, const std::string& input, const std::string& output) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    outcome<bool> unlocked = false;
    if ((*doc)->isEncrypted()) {
        auto written = writePDF(**doc, output, ctx);
        // A failed write comes back as an error, so that false only ever means there was no
        // encryption to remove.
        unlocked = written ? outcome<bool>(true) : fail(written.error());
    }
    closeLater(std::move(*doc));
    return unlocked;
}

} // namespace tarvelo
