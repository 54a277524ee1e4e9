#include "pdftools/watermarkpdf.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <numbers>

#include "pdftools/pdfio.h"
#include "pdftools/rotation.h"

namespace tarvelo {

namespace {

QPDFObjectHandle rectangle(const pageBox& b) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(b.llx, b.lly, b.urx, b.ury));
}

// The stamp as a form of pdf: box of the first page of from, drawn at
// opacity, strokes and fills alike.
QPDFObjectHandle stampForm(QPDF& pdf, QPDF& from, const pageBox& box, double opacity) {
    QPDFPageObjectHelper first(from.getAllPages().at(0));
    QPDFObjectHandle drawing = first.getFormXObjectForPage(false);
    drawing.getDict().replaceKey("/BBox", rectangle(box));
    auto alpha = QPDFObjectHandle::parse("<< /Type /ExtGState >>");
    alpha.replaceKey("/ca", QPDFObjectHandle::newReal(opacity, 3));
    alpha.replaceKey("/CA", QPDFObjectHandle::newReal(opacity, 3));
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/ExtGState", QPDFObjectHandle::newDictionary({{"/Alpha", alpha}}));
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Stamp", pdf.copyForeignObject(drawing)}}));
    QPDFObjectHandle form = pdf.newStream("/Alpha gs /Stamp Do");
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", rectangle(box));
    dict.replaceKey("/Resources", resources);
    return form;
}

// Where the stamp's box goes on a page whose visible box is page, turned
// by rotate: scaled to its share of the width as shown, turned by the
// angle, then placed as a label would be whose room is the turned stamp's.
matrix placement(const pageBox& stamp, const pageBox& page, int64_t rotate, const watermarkLook& look) {
    const bool sideways = rotate == 90 || rotate == 270;
    const double w = page.urx - page.llx, h = page.ury - page.lly;
    const double shownW = sideways ? h : w, shownH = sideways ? w : h;
    const double sw = stamp.urx - stamp.llx, sh = stamp.ury - stamp.lly;
    const double degrees = look.angle.value_or(std::atan2(shownH, shownW) * 180 / std::numbers::pi);
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    const double k = look.scale * shownW / sw;
    const double roomW = k * (sw * std::abs(c) + sh * std::abs(s)), roomH = k * (sw * std::abs(s) + sh * std::abs(c));
    // From the stamp's middle, turned, to the middle of its room, whose
    // lower left is the label's origin.
    const matrix own = times(times({1, 0, 0, 1, -(stamp.llx + sw / 2), -(stamp.lly + sh / 2)}, {k * c, k * s, -k * s, k * c, 0, 0}),
                             {1, 0, 0, 1, roomW / 2, roomH / 2});
    const labelSize room{roomW, roomH, 0};
    // The middle is the bottom centre spot with a margin that leaves as
    // much room above as below.
    const auto onPage = look.spot ? spotMatrix(*look.spot, page, rotate, room, watermarkMargin)
                                  : spotMatrix(spotPosition::bottomCenter, page, rotate, room, (shownH - roomH) / 2);
    return times(own, onPage);
}

} // namespace

outcome<> watermarkPDF(const convCtx& ctx, const std::string& input, const std::string& stamp,
                       const std::optional<pageBox>& box, const std::string& output, const std::vector<size_t>& pages,
                       const watermarkLook& look, const protection* lock) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    auto source = openPDF(stamp);
    if (!source) return fail(source.error());
    return pdfCall([&]() -> outcome<> {
        QPDF& pdf = **doc;
        normaliseRotations(pdf);
        QPDFPageObjectHelper first((*source)->getAllPages().at(0));
        const pageBox part = box.value_or(visibleBox(first));
        QPDFObjectHandle form = stampForm(pdf, **source, part, look.opacity);
        const auto& all = pdf.getAllPages();
        const convCtx placing = ctx.part(0, 0.1), writing = ctx.part(0.1, 1);
        pageOverlay over(pdf);
        for (size_t i = 0; i < pages.size(); ++i) {
            if (auto c = placing.check(); !c) return c;
            QPDFPageObjectHelper page(all.at(pages[i]));
            const int64_t rotate = readerRotation(page.getAttribute("/Rotate", false));
            over.placeForm(page, form, placement(part, visibleBox(page), rotate, look), look.where);
            placing.report(static_cast<double>(i + 1) / static_cast<double>(pages.size()));
        }
        return writePDF(pdf, output, writing, flush::now, lock);
    });
}

} // namespace tarvelo
