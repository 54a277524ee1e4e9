#include "pdftools/compact.h"

#include "pdftools/dedupe.h"
#include "pdftools/pdfio.h"
#include "pdftools/resources.h"
#include "pdftools/rotation.h"

outcome<> compactPDF(const convCtx& ctx, const std::string& input, const std::string& output) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    QPDF& pdf = **doc;
    return pdfCall([&]() -> outcome<> {
        pdf.getRoot().removeKey("/PieceInfo");
        normaliseRotations(pdf);
        if (auto ok = shareDuplicates(pdf, ctx); !ok) return ok;
        cutResources(pdf, pdf.getAllPages());
        return writePDF(pdf, output, ctx);
    });
}
