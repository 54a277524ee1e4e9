/*
 * Checks how marks are laid over or under existing pages. The first test covers the box a reader
 * sees, which depends on the media and crop boxes. The others place a form or plain content
 * through pageOverlay, look at the changed objects in memory, then save the file and read its
 * words or fonts back. The second look matters because a mark can be present in the objects and
 * still be drawn in the wrong place.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>

#include "fixture.h"
#include "pdfcheck.h"
#include "pdfmaker.h"
#include "pdftools/overlay.h"

namespace {

// Writes the corners in the order given, so a case can store a box with its corners swapped.
QPDFObjectHandle rect(const pageBox& b) {
    return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
        QPDFObjectHandle::newReal(b.llx, 2), QPDFObjectHandle::newReal(b.lly, 2), QPDFObjectHandle::newReal(b.urx, 2),
        QPDFObjectHandle::newReal(b.ury, 2)});
}

void save(QPDF& pdf, const std::string& path) {
    QPDFWriter w(pdf, path.c_str());
    w.write();
}

// Makes the font an indirect object, so it can be shared and later recognised with isSameObjectAs.
QPDFObjectHandle courier(QPDF& pdf) {
    return pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"));
}

} // namespace

TEST(Overlay, VisibleBox) {
    // The expected box is the crop box cut to the media box: -50..700 by 100..900 on a 612 by 792
    // page leaves 0..612 by 100..792. A crop box that doesn't meet the media box at all is
    // ignored, and the whole media box counts.
    struct {
        const char* name;
        pageBox media;
        std::optional<pageBox> crop, inheritedCrop;
        pageBox want;
    } cases[] = {
        {"no crop box", {0, 0, 612, 792}, {}, {}, {0, 0, 612, 792}},
        {"crop inside", {0, 0, 612, 792}, pageBox{100, 50, 400, 500}, {}, {100, 50, 400, 500}},
        {"corners swapped", {612, 792, 0, 0}, pageBox{400, 500, 100, 50}, {}, {100, 50, 400, 500}},
        {"inherited crop", {0, 0, 612, 792}, {}, pageBox{10, 20, 300, 400}, {10, 20, 300, 400}},
        {"crop past the media", {0, 0, 612, 792}, pageBox{-50, 100, 700, 900}, {}, {0, 100, 612, 792}},
        {"crop off the media", {0, 0, 612, 792}, pageBox{700, 900, 800, 1000}, {}, {0, 0, 612, 792}},
    };
    for (const auto& c : cases) {
        QPDF pdf;
        pdf.emptyPDF();
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        page.replaceKey("/MediaBox", rect(c.media));
        if (c.crop) page.replaceKey("/CropBox", rect(*c.crop));
        pdf.addPage(page, false);
        // Set on the root of the page tree, so the page has no crop box of its own and the value
        // must be found through its parent.
        if (c.inheritedCrop) pdf.getRoot().getKey("/Pages").replaceKey("/CropBox", rect(*c.inheritedCrop));
        QPDFPageObjectHelper helper(pdf.getAllPages().front());
        const pageBox got = visibleBox(helper);
        EXPECT_EQ(got.llx, c.want.llx) << c.name;
        EXPECT_EQ(got.lly, c.want.lly) << c.name;
        EXPECT_EQ(got.urx, c.want.urx) << c.name;
        EXPECT_EQ(got.ury, c.want.ury) << c.name;
    }
}

// One form on two pages that share a resource dictionary, the first of
// which leaves its coordinates scaled: above or behind, the mark lands
// where its matrix says on both, and the shared dictionary stays as it was.
TEST(Overlay, FormLandsWhereItsMatrixSays) {
    for (layer where : {layer::above, layer::behind}) {
        scratch s;
        makePDF(s.path("in.pdf"), {.pages = 2, .sharedResources = true});
        QPDF pdf;
        pdf.processFile(s.path("in.pdf").c_str());
        auto pages = pdf.getAllPages();
        // Appended after the page's own content with no q and Q around it, so the scale is still
        // in force where that content ends. A mark drawn above without undoing it would land at
        // 600, 200 instead of 300, 100.
        pages[0].addPageContents(pdf.newStream("2 0 0 2 0 0 cm\n"), false);
        auto form = pdf.newStream("BT /F1 12 Tf (MARK) Tj ET");
        form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 60 20] >>"));
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", courier(pdf));
        auto formRes = QPDFObjectHandle::newDictionary();
        formRes.replaceKey("/Font", fonts);
        form.getDict().replaceKey("/Resources", formRes);
        auto shared = pages[0].getKey("/Resources");
        const auto sharedKeys = shared.unparse();
        pageOverlay over(pdf);
        for (auto& p : pages) {
            QPDFPageObjectHelper page(p);
            over.placeForm(page, form, {1, 0, 0, 1, 300, 100}, where);
        }
        EXPECT_EQ(shared.unparse(), sharedKeys);
        // Takes /Contents to be an array, so it is used only after the form has been placed.
        const auto first = [](QPDFObjectHandle p) { return p.getKey("/Contents").getArrayItem(0); };
        // Above: one shared "q" opens every page; behind: the mark comes first.
        if (where == layer::above) {
            EXPECT_TRUE(first(pages[0]).isSameObjectAs(first(pages[1])));
        } else {
            const auto data = first(pages[0]).getStreamData();
            // The buffer isn't ended by a zero byte, so the string is built with its size. Do is
            // the operator that draws a form.
            EXPECT_NE(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()).find("Do"),
                      std::string::npos);
        }
        save(pdf, s.path("out.pdf"));
        expectSoundPDF(s.path("out.pdf"));
        const auto words = pdfWords(s.path("out.pdf"));
        ASSERT_EQ(words.size(), 2u);
        for (const auto& page : words) {
            int marks = 0;
            for (const word& w : page)
                if (w.text == "MARK") {
                    // Counted as well as measured, because a mark drawn twice in the same spot
                    // would pass the position checks.
                    ++marks;
                    EXPECT_NEAR(w.xMin, 300, 1);
                    // Word boxes are measured from the top of the page, so a baseline 100 up on a
                    // page 792 high is expected near 692. The tolerance leaves room for the part
                    // of the box below the baseline.
                    EXPECT_NEAR(w.yMax, 792 - 100, 4);
                }
            EXPECT_EQ(marks, 1);
        }
    }
}

// Content that names a font the page already uses for another one is
// rewritten to a free name; the page's own text keeps its font.
TEST(Overlay, ContentNamesThatClashAreRenamed) {
    scratch s;
    makePDF(s.path("in.pdf"), {.pages = 1});
    QPDF pdf;
    pdf.processFile(s.path("in.pdf").c_str());
    QPDFPageObjectHelper page(pdf.getAllPages().front());
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", courier(pdf));
    auto res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/Font", fonts);
    pageOverlay over(pdf);
    // The content's /F1 is Courier, while the page's own /F1 is another font. Adding the resources
    // without renaming would change the font of one text or the other.
    over.placeContent(page, "BT /F1 12 Tf (MARK) Tj ET", res, {1, 0, 0, 1, 300, 100}, layer::above);
    auto own = page.getAttribute("/Resources", false).getKey("/Font");
    EXPECT_EQ(own.getKeys().size(), 2u);
    // The new entry must point to the very font object that was passed in, not to a copy.
    EXPECT_TRUE(own.getKey("/F1_1").isSameObjectAs(fonts.getKey("/F1")));
    save(pdf, s.path("out.pdf"));
    expectSoundPDF(s.path("out.pdf"));
    // Both fonts must be listed in the saved file: Courier for the mark and Helvetica for the
    // page's own text.
    const auto used = sh("pdffonts " + shq(s.path("out.pdf"))).out;
    EXPECT_NE(used.find("Courier"), std::string::npos) << used;
    EXPECT_NE(used.find("Helvetica"), std::string::npos) << used;
    EXPECT_NE(pdfText(s.path("out.pdf")).find("MARK"), std::string::npos);
}
