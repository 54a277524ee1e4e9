#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>

#include "fixture.h"
#include "pdfcheck.h"
#include "pdfmaker.h"
#include "pdftools/stamp.h"

namespace {

// A labels PDF of one A4 page drawing content in Helvetica as /F1.
void makeLabels(const std::string& path, const std::string& content) {
    QPDF pdf;
    pdf.emptyPDF();
    auto page = QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1"
        " /BaseFont /Helvetica >> >> /ExtGState << /a0 << /CA 1 /ca 1 >> >> >> >>");
    page.replaceKey("/Contents", pdf.newStream(content));
    pdf.addPage(pdf.makeIndirectObject(page), false);
    QPDFWriter w(pdf, path.c_str());
    w.write();
}

} // namespace

// Labels drawn under a flipped matrix, as the text writer draws them, land
// at their spot; text objects with a change of state between them too.
TEST(Stamp, LabelsLandAtTheirSpot) {
    struct {
        const char* name;
        std::string content;
        std::map<std::string, double> left;  // each word's left edge on the page
    } cases[] = {
        {"flipped", "1 0 0 -1 0 842 cm q 0 0 0 rg /a0 gs BT /F1 10 Tf 1 0 0 -1 50 700 Tm (A7) Tj ET Q", {{"A7", 20}}},
        {"two text objects, each in its own state",
         "1 0 0 -1 0 842 cm q BT /F1 10 Tf 1 0 0 -1 50 700 Tm (B8) Tj ET Q q BT /F1 10 Tf 1 0 0 -1 80 700 Tm (C9) Tj ET Q",
         {{"B8", 20}, {"C9", 50}}},
    };
    for (const auto& c : cases) {
        scratch s;
        makePDF(s.path("in.pdf"), {.pages = 2});
        makeLabels(s.path("labels.pdf"), c.content);
        const stampSpot spot{1, 0, spotPosition::bottomLeft, {30, 8, 2}, 50, 142, 20};
        ASSERT_TRUE(stampPages(convCtx::start(), s.path("in.pdf"), s.path("labels.pdf"), s.path("out.pdf"), {spot}, nullptr))
            << c.name;
        expectSoundPDF(s.path("out.pdf"));
        const auto pages = pdfWords(s.path("out.pdf"));
        ASSERT_EQ(pages.size(), 2u) << c.name;
        for (const word& w : pages[0]) EXPECT_EQ(c.left.count(w.text), 0u) << c.name << ": " << w.text;
        size_t found = 0;
        for (const word& w : pages[1]) {
            auto it = c.left.find(w.text);
            if (it == c.left.end()) continue;
            ++found;
            EXPECT_NEAR(w.xMin, it->second, 1) << c.name << ": " << w.text;
            EXPECT_NEAR(w.yMax, 792 - 20, 3) << c.name << ": " << w.text;
        }
        EXPECT_EQ(found, c.left.size()) << c.name;
    }
}
