#include "pdftools/stamp.h"

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pdftools/overlay.h"
#include "pdftools/pdfio.h"
#include "pdftools/rotation.h"

namespace tarvelo {

namespace {

// Drawing one label: its operators, and its resources copied into the
// document it goes on.
struct label {
    std::string ops;
    QPDFObjectHandle resources;
};

label takeLabel(QPDF& into, QPDF& from, QPDFObjectHandle page) {
    QPDFPageObjectHelper helper(page);
    label l;
    Pl_String out("label", nullptr, l.ops);
    helper.pipeContents(&out);
    QPDFObjectHandle res = helper.getAttribute("/Resources", false);
    if (!res.isDictionary()) res = QPDFObjectHandle::newDictionary();
    if (!res.isIndirect()) res = from.makeIndirectObject(res);
    l.resources = into.copyForeignObject(res);
    return l;
}

// m after moving the label's baseline start to the origin.
std::array<double, 6> fromOrigin(std::array<double, 6> m, double x, double y) {
    m[4] -= m[0] * x + m[2] * y;
    m[5] -= m[1] * x + m[3] * y;
    return m;
}

} // namespace

outcome<> stampPages(const convCtx& ctx, const std::string& input, const std::string& labels,
                     const std::string& output, const std::vector<stampSpot>& spots, const protection* lock) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    auto source = openPDF(labels);
    if (!source) return fail(source.error());
    return pdfCall([&]() -> outcome<> {
        QPDF& pdf = **doc;
        normaliseRotations(pdf);
        const auto& pages = pdf.getAllPages();
        const auto& labelPages = (*source)->getAllPages();
        const convCtx placing = ctx.part(0, 0.2), writing = ctx.part(0.2, 1);
        pageOverlay over(pdf);
        for (size_t i = 0; i < spots.size(); ++i) {
            if (auto c = placing.check(); !c) return c;
            const stampSpot& s = spots[i];
            QPDFPageObjectHelper page(pages.at(s.page));
            const label l = takeLabel(pdf, **source, labelPages.at(s.label));
            const int64_t rotate = readerRotation(page.getAttribute("/Rotate", false));
            const auto m = spotMatrix(s.position, visibleBox(page), rotate, s.size, s.margin);
            over.placeContent(page, l.ops, l.resources, fromOrigin(m, s.originX, s.originY), layer::above);
            placing.report(static_cast<double>(i + 1) / static_cast<double>(spots.size()));
        }
        return writePDF(pdf, output, writing, flush::now, lock);
    });
}

} // namespace tarvelo
