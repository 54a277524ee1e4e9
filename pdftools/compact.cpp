/*
 * Opens a PDF, edits it in memory in a run of passes and writes the result. The passes work on the
 * same open document, and a failure in one of them returns before the write begins. Images are
 * re-encoded only at the smaller level.
 */
#include "pdftools/compact.h"

#include "pdftools/dedupe.h"
#include "pdftools/flateimages.h"
#include "pdftools/pdfio.h"
#include "pdftools/recode.h"
#include "pdftools/resources.h"
#include "pdftools/rotation.h"

namespace tarvelo {

outcome<compacted> compactPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                              compressLevel level, const protection* lock) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    QPDF& pdf = **doc;
    return pdfCall([&]() -> outcome<compacted> {
        pdf.getRoot().removeKey("/PieceInfo");
        compacted done;
        done.mended = normaliseRotations(pdf);
        // Re-encoding images takes the most time when it runs; otherwise
        // the write does.
        const bool recode = level == compressLevel::smaller;
        // At lossless the search for duplicates has 0 to 0.4 and the write 0.5 to 1; at smaller, 0
        // to 0.15, with images up to 0.75 and the write from 0.8.
        const double recodeFrom = recode ? 0.15 : 0.4, writeFrom = recode ? 0.8 : 0.5;
        if (auto ok = shareDuplicates(pdf, ctx.part(0, recodeFrom, "finding repeated data")); !ok) return fail(ok.error());
        cutResources(pdf, pdf.getAllPages());
        if (recode) {
            auto n = recodeImages(pdf, ctx.part(recodeFrom, 0.75));
            if (!n) return fail(n.error());
            done.recoded = *n;
        }
        if (auto ok = flateRawImages(pdf, ctx); !ok) return fail(ok.error());
        if (auto ok = writePDF(pdf, output, ctx.part(writeFrom, 1, "saving"), flush::now, lock); !ok)
            return fail(ok.error());
        return done;
    });
}

} // namespace tarvelo
