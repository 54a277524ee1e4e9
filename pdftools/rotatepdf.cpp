/*
 * Turns pages by changing their "/Rotate" entries alone. Rotations are normalised across the whole
 * document first, then the page list becomes page numbers from 1, each picked page gets its new
 * value, and the result is written once at the end, so an error before that writes nothing.
 */
#include "pdftools/rotatepdf.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdftools/pages.h"
#include "pdftools/pdfio.h"
#include "pdftools/rotation.h"

namespace tarvelo {

namespace {

// The page's rotation, its own or inherited from the page tree.
int64_t rotationOf(QPDFObjectHandle page) {
    return readerRotation(QPDFPageObjectHelper(page).getAttribute("/Rotate", false));
}

} // namespace

int64_t newRotation(int64_t current, int64_t degrees) {
    // Both are reduced before adding, so the sum can't overflow. The remainder keeps its sign: 0
    // turned by -90 gives -90, then 270.
    int64_t v = (current % 360 + degrees % 360) % 360;
    return v < 0 ? v + 360 : v;
}

outcome<> rotatePDF(const convCtx& ctx, const std::string& input, const std::string& output, int64_t degrees,
                    const std::vector<std::string>& tokens, const protection* lock) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    return pdfCall([&]() -> outcome<> {
        normaliseRotations(**doc);
        const auto& pages = (*doc)->getAllPages();
        std::vector<int64_t> picks;
        if (tokens.empty()) {
            for (size_t i = 1; i <= pages.size(); ++i) picks.push_back(static_cast<int64_t>(i));
        } else {
            auto selected = selectPages(tokens, static_cast<int64_t>(pages.size()));
            if (!selected) return fail(selected.error());
            // A 0 let through would wrap to a huge index below, and at() would throw.
            if (!selected->empty() && selected->front() == 0) return fail("there is no page 0");
            picks = std::move(*selected);
        }
        for (int64_t p : picks) {
            auto page = pages.at(static_cast<size_t>(p - 1));
            // Set on the page itself, so pages that inherit the same value from the tree aren't
            // turned with it.
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(newRotation(rotationOf(page), degrees)));
        }
        return writePDF(**doc, output, ctx, flush::now, lock);
    });
}

} // namespace tarvelo
