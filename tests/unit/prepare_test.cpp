/*
 * Feeds small hand-written files through the PDF intake step and compares the exact outcome: the
 * rewritten header, the shortened error, the time limit, the batch that hands documents over in
 * order, and the check in its two scopes. Tests that need files write them into a scratch folder
 * of their own. The PDF texts have no cross-reference table, so a test that expects success also
 * relies on the reader finding the objects without one.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "pdftools/check.h"
#include "pdftools/prepare.h"
#include "pdftools/preparer.h"

using namespace tarvelo;

// Minor digits below 7 become 7, while 1.7, 1.9 and 2.0 stay, so no version is lowered. The header
// counts when it lies wholly in the first 1024 bytes: after 1016 filler bytes its 8 characters end
// at byte 1024 and it is changed, after 1017 they end at byte 1025 and it isn't.
TEST(RelaxPDFVersion, ChangesOnlyTheMinorDigit) {
    scratch s;
    const std::string tail = "\n1 0 obj << >> endobj\n%%EOF\n";
    struct tc {
        std::string content;
        std::string want;
    } cases[] = {
        {"%PDF-1.4" + tail, "%PDF-1.7" + tail},
        {"%PDF-1.0" + tail, "%PDF-1.7" + tail},
        {"%PDF-1.6" + tail, "%PDF-1.7" + tail},
        {"%PDF-1.7" + tail, "%PDF-1.7" + tail},
        {"%PDF-1.9" + tail, "%PDF-1.9" + tail},
        {"%PDF-2.0" + tail, "%PDF-2.0" + tail},
        {std::string(100, 'j') + "%PDF-1.3" + tail, std::string(100, 'j') + "%PDF-1.7" + tail},
        {std::string(1016, 'j') + "%PDF-1.3", std::string(1016, 'j') + "%PDF-1.7"},
        {std::string(1017, 'j') + "%PDF-1.3", std::string(1017, 'j') + "%PDF-1.3"},
        {"\xff\xd8\xff\xe0 a JPEG", "\xff\xd8\xff\xe0 a JPEG"},
        {"%PDF-1.", "%PDF-1."},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string p = s.write("x.pdf", c.content);
        // Finding no header to change is a success too: the JPEG, the cut-off header and the empty
        // file come back as they were.
        ASSERT_TRUE(relaxPDFVersion(p)) << c.content.substr(0, 20);
        EXPECT_EQ(readAll(p), c.want) << c.content.substr(0, 20);
    }
    // A missing file is an error, and the attempt to open it must not create one.
    auto missing = relaxPDFVersion(s.path("missing.pdf"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no such file or directory");
    EXPECT_FALSE(exists(s.path("missing.pdf")));
}

// The length is measured on the whole text, not on the part after the last ": ". With 157 z's the
// text has 160 characters, so it fits and its last part is returned. With 158 it has 161, so the
// whole text is cut to 160 and gets an ellipsis, although its last part alone would fit. A
// separator at the very start leaves the text as it is.
TEST(ShortErr, Table) {
    const std::string l200(200, 'x'), l170(170, 'y');
    const std::pair<std::string, std::string> cases[] = {
        {"validate C:\\Temp\\x\\000.pdf: read context: xref table: corrupt", "corrupt"},
        {l200, std::string(160, 'x') + "…"},
        {"head: " + l170, ("head: " + l170).substr(0, 160) + "…"},
        {": only", ": only"},
        {"a: " + std::string(157, 'z'), std::string(157, 'z')},
        {"a: " + std::string(158, 'z'), "a: " + std::string(157, 'z') + "…"},
        {"plain", "plain"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(shortErr(error(in)), want) << in.substr(0, 30);
}

TEST(WithNotes, JoinsNotesAfterADot) {
    EXPECT_EQ(withNotes("2 files merged", {}), "2 files merged");
    EXPECT_EQ(withNotes("3 files merged", {"a.pdf: x", "b.pdf: y"}), "3 files merged · a.pdf: x; b.pdf: y");
}

TEST(PreparePDF, AnExpiredTimeLimitEndsAsADamagedInput) {
    scratch s;
    std::string p = s.write("000.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                       "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                       "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
                                       "trailer << /Root 1 0 R >>\n%%EOF\n");
    // The same file passes with the default limit first, so the failure below comes from the limit
    // of 0 seconds and not from the content.
    ASSERT_TRUE(preparePDF(convCtx::start(), p, "in.pdf"));
    auto r = preparePDF(convCtx::start(std::chrono::seconds(0)), p, "in.pdf");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "\"in.pdf\" is damaged or uses features Tarvelo can't process (the conversion took longer than its time limit)");
    EXPECT_FALSE(exists(p + ".fixed.pdf"));
}

TEST(Preparer, HandsOverInOrderAndTheFirstFailureInOrderDecides) {
    scratch s;
    const std::string good = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
                             "trailer << /Root 1 0 R >>\n%%EOF\n";
    std::vector<std::string> paths, names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("in" + std::to_string(i) + ".pdf");
        // Inputs 3 and 5 are both bad. Whichever is examined first, the failure told must be that
        // of 3, the earlier one in the list.
        paths.push_back(s.write("00" + std::to_string(i) + ".pdf", i == 3 || i == 5 ? "no PDF here" : good));
    }
    auto ctx = convCtx::start();
    const std::vector<std::string> passwords(paths.size());
    preparer prep(ctx, paths, names, passwords, keepDocs::yes);
    for (size_t i = 0; i < 3; ++i) {
        auto doc = prep.take(i);
        ASSERT_TRUE(doc) << i;
        EXPECT_NE(doc->get(), nullptr);
    }
    auto third = prep.take(3);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().text(), "\"in3.pdf\" isn't a PDF (it looks like plain text)");
    // The end of the batch repeats the failure that take(3) gave; input 5 doesn't replace it.
    auto notes = prep.finish();
    ASSERT_FALSE(notes);
    EXPECT_EQ(notes.error().text(), third.error().text());

    auto all = preparePDFs(ctx, {paths[0], paths[1]}, {names[0], names[1]}, {"", ""});
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->notes.empty());
    EXPECT_EQ(all->pages, std::vector<size_t>({1, 1}));
}

// A stream that can't be decoded fails the check wherever the tool carries
// it; the structure tree, which copied pages leave behind, is read only
// when the whole document is kept.
TEST(CheckPDF, TheScopeDecidesWhetherTheStructureTreeIsRead) {
    scratch s;
    struct tc {
        const char* where;
        std::string catalog, page;
        bool document, pages;  // whether the check passes in that scope
    } cases[] = {
        {"nowhere", "", "", true, true},
        {"structure tree", "/StructTreeRoot << /Type /StructTreeRoot /K [5 0 R] >>", "", false, true},
        {"page contents", "", "/Contents 4 0 R", false, false},
        {"document metadata", "/Metadata 4 0 R", "", false, false},
    };
    // Object 4 claims to be deflated, but its data is "xxxxx". The first two bytes, 0x7878 or
    // 30840, aren't a multiple of 31 as a zlib header must be, so decoding fails at once. Each row
    // links the object from another place, and in the first row nothing leads to it, so both
    // scopes pass.
    for (const auto& c : cases) {
        const std::string path =
            s.write("in.pdf", "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R " + c.catalog + " >> endobj\n"
                              "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                              "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] " + c.page + " >> endobj\n"
                              "4 0 obj << /Length 5 /Filter /FlateDecode >> stream\nxxxxx\nendstream endobj\n"
                              "5 0 obj << /Type /StructElem /S /P /Pg 3 0 R /K 4 0 R >> endobj\n"
                              "trailer << /Root 1 0 R >>\n%%EOF\n");
        EXPECT_EQ(checkPDF(convCtx::start(), path, checkScope::document).has_value(), c.document) << c.where;
        EXPECT_EQ(checkPDF(convCtx::start(), path, checkScope::pages).has_value(), c.pages) << c.where;
    }
}
