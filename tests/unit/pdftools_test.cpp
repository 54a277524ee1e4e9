/*
 * Tests splitting, extracting, rotating and compacting PDFs. Apart from two tests that call the
 * rotation functions directly, each builds a source file with makePDF or with qpdf itself, runs a
 * tool on it and examines what was written. Validity, text and image counts come from outside
 * readers, while object counts, resource names and stored rotations are read with qpdf. makePDF
 * writes "page 1", "page 2" and so on by default, and pagesShown relies on that text to tell which
 * pages a result holds and in what order.
 */
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>

#include "fixture.h"
#include "pdfmaker.h"
#include "pdftools/compact.h"
#include "pdftools/pages.h"
#include "pdftools/resources.h"
#include "pdftools/rotatepdf.h"
#include "pdftools/rotation.h"
#include "pdftools/splitpdf.h"

using namespace tarvelo;

namespace fs = std::filesystem;

namespace {

// The result is dereferenced unchecked, so the list must be one that pageSelection can turn into
// tokens.
std::vector<std::string> tokensOf(const char* list) { return *pageSelection(list); }

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Sorting goes by characters, so 000_1-3.pdf comes
    // before 000_10.pdf, and that before 000_4-6.pdf; expected lists must follow this.
    std::sort(names.begin(), names.end());
    return names;
}

// The number of pages of every part, by the page numbers its text shows.
std::string pagesShown(const std::string& path) {
    std::string text = textOf(path), out;
    for (size_t at = text.find("page "); at != std::string::npos; at = text.find("page ", at + 1)) {
        // "page " is 5 characters long, so the digits start at at + 5. If they run to the end of
        // the text, end is npos and substr simply takes the rest. Text with "page 2" and "page 4"
        // gives "2,4".
        size_t end = text.find_first_not_of("0123456789", at + 5);
        out += (out.empty() ? "" : ",") + text.substr(at + 5, end - at - 5);
    }
    return out;
}

// The "Rotate" that each page of the file has, its own or inherited, as
// stored; 0 when there is none.
std::vector<int64_t> storedRotations(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<int64_t> out;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        // The lookup climbs the page tree when the page has no key of its own; false asks for no
        // private copy of a shared value, as nothing is changed here.
        auto r = page.getAttribute("/Rotate", false);
        out.push_back(r.isInteger() ? r.getIntValue() : 0);
    }
    return out;
}

} // namespace

// n is the most pages a part may have. Ten pages by 3 leave one page over, and a part of one page
// is named by a single number, 000_10.pdf. With n above the page count there is one part with
// everything.
TEST(Split, PartsNamedByPageRange) {
    const struct {
        int pages, n;
        std::vector<std::string> parts;
    } cases[] = {
        {3, 1, {"000_1.pdf", "000_2.pdf", "000_3.pdf"}},
        {10, 3, {"000_1-3.pdf", "000_10.pdf", "000_4-6.pdf", "000_7-9.pdf"}},
        {2, 5, {"000_1-2.pdf"}},
    };
    for (const auto& c : cases) {
        scratch dir;
        makePDF(dir.path("000.pdf"), {.pages = c.pages});
        fs::create_directory(dir.path("split0"));
        ASSERT_TRUE(splitPDF(convCtx::start(), dir.path("000.pdf"), dir.path("split0"), c.n));
        EXPECT_EQ(namesIn(dir.path("split0")), c.parts);
        // In each case the first name in sorted order is the part that starts at page 1, so it has
        // n pages, or the whole document when that is shorter: 3 of 10 for n = 3, and 2 for n = 5.
        expectValidPDF(dir.path("split0/" + c.parts.front()), std::min(c.n, c.pages));
    }
}

TEST(Split, EachPartCarriesOnlyItsOwnImages) {
    // One resource dictionary lists all ten images and the font; a part that
    // copied it whole would carry every image of the document.
    scratch dir;
    makePDF(dir.path("000.pdf"), {.pages = 10, .imageBytes = 40000, .sharedResources = true, .font = true});
    // Makes sure the source is what the test needs: ten pages that each draw one image, though
    // every page lists all ten.
    ASSERT_EQ(imageCount(dir.path("000.pdf")), 10);
    fs::create_directory(dir.path("split0"));
    ASSERT_TRUE(splitPDF(convCtx::start(), dir.path("000.pdf"), dir.path("split0"), 1));
    int64_t total = 0;
    for (int i = 1; i <= 10; ++i) {
        std::string part = dir.path("split0/000_" + std::to_string(i) + ".pdf");
        expectValidPDF(part, 1);
        EXPECT_EQ(imageCount(part), 1) << part;
        EXPECT_EQ(pagesShown(part), std::to_string(i));
        // Random bytes don't compress, so the ten images keep about 400000 bytes in the source. A
        // part that still carried them all, and the font, would be about as big as the source and
        // miss this bound.
        EXPECT_LT(sizeOf(part), sizeOf(dir.path("000.pdf")) / 2) << part;
        total += sizeOf(part);
    }
    // Every part needs the font, but the images are not repeated.
    int64_t font = static_cast<int64_t>(fs::file_size("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    // Allows the font's full file size once per part, ten times in all, on top of the source,
    // which holds each image once.
    EXPECT_LT(total, sizeOf(dir.path("000.pdf")) + 10 * font);
}

TEST(Split, SharedListsAreCutPerPart) {
    // Pages that share their list of images another way than through one
    // resource dictionary: inherited from the page tree, or each with its
    // own dictionary naming one shared XObject dictionary.
    const char* const kinds[] = {"inherited", "shared XObject dictionary"};
    for (const char* kind : kinds) {
        scratch dir;
        {
            QPDF pdf;
            pdf.emptyPDF();
            auto xobjects = QPDFObjectHandle::newDictionary();
            for (int i = 0; i < 3; ++i) {
                // 3000 bytes of a single letter, a different one per image, fill 40 x 25 pixels of
                // three one-byte colours exactly.
                auto img = pdf.newStream(std::string(3000, char('a' + i)));
                img.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                img.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
                img.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(40));
                img.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(25));
                img.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
                img.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                xobjects.replaceKey("/Im" + std::to_string(i), img);
            }
            // Has to be indirect, so that the page dictionaries below refer to one object instead
            // of each holding a copy.
            xobjects = pdf.makeIndirectObject(xobjects);
            bool inherited = std::string(kind) == "inherited";
            for (int i = 0; i < 3; ++i) {
                auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
                page.replaceKey("/Contents", pdf.newStream("q 100 0 0 100 0 0 cm /Im" + std::to_string(i) + " Do Q"));
                // The inherited kind leaves /Resources off the page altogether, since a page's own
                // entry, even an empty one, would hide the one on the page tree.
                if (!inherited) page.replaceKey("/Resources", QPDFObjectHandle::parse("<< >>"));
                if (!inherited) page.getKey("/Resources").replaceKey("/XObject", xobjects);
                QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
            }
            if (inherited) {
                auto res = QPDFObjectHandle::newDictionary();
                res.replaceKey("/XObject", xobjects);
                pdf.getRoot().getKey("/Pages").replaceKey("/Resources", res);
            }
            // The writer keeps the name it is given until it writes.
            const std::string out = dir.path("000.pdf");
            QPDFWriter w(pdf, out.c_str());
            w.write();
        }
        // Each page draws one image, so a count of 3 shows that a reader finds the images through
        // either way of sharing before the split is judged.
        ASSERT_EQ(imageCount(dir.path("000.pdf")), 3) << kind;
        fs::create_directory(dir.path("split0"));
        ASSERT_TRUE(splitPDF(convCtx::start(), dir.path("000.pdf"), dir.path("split0"), 1)) << kind;
        for (int i = 1; i <= 3; ++i) {
            std::string part = dir.path("split0/000_" + std::to_string(i) + ".pdf");
            expectValidPDF(part, 1);
            EXPECT_EQ(imageCount(part), 1) << kind << " " << part;
        }
    }
}

// Pages come out in document order whatever the order of the list, so "2-3,1" gives 1,2,3. In the
// five pages, "l-1-" runs from the page before the last to the end, 4 and 5, and "!5" takes 5 out
// again. Page 0 and pages past the end select nothing here and are no error.
TEST(Extract, SelectionInPageOrder) {
    const struct {
        const char* list;
        std::string shown;  // "" for an empty file
    } cases[] = {
        {"2-3,1", "1,2,3"}, {"even", "2,4"}, {"l-1-,!5", "4"}, {"0-2", "1,2"}, {"9", ""}, {"0", ""},
    };
    scratch dir;
    makePDF(dir.path("000.pdf"), {.pages = 5, .imageBytes = 2000, .sharedResources = true});
    for (const auto& c : cases) {
        std::string out = dir.path("x0.pdf");
        ASSERT_TRUE(extractPDF(convCtx::start(), dir.path("000.pdf"), out, tokensOf(c.list))) << c.list;
        // An empty selection still succeeds but leaves a file of 0 bytes, which is no PDF, so the
        // reader checks below must be skipped.
        if (c.shown.empty()) {
            EXPECT_EQ(sizeOf(out), 0) << c.list;
            continue;
        }
        // One page more than there are commas: "1,2,3" has two commas and three pages.
        int pages = static_cast<int>(std::count(c.shown.begin(), c.shown.end(), ',')) + 1;
        expectValidPDF(out, pages);
        EXPECT_EQ(pagesShown(out), c.shown) << c.list;
        // Each page draws one image, so the count must follow the pages kept.
        EXPECT_EQ(imageCount(out), pages) << c.list;
    }
    // Twenty nines don't fit in 64 bits. The list still parses into tokens; it is extractPDF that
    // has to fail, unlike for "9", which is merely past the end.
    EXPECT_FALSE(extractPDF(convCtx::start(), dir.path("000.pdf"), dir.path("x1.pdf"), tokensOf("99999999999999999999")));
}

// The sum is brought into 0 to 359, also from below: 0 - 450 gives 270. INT64_MIN leaves a
// remainder of -8 and so gives 352, which shows that the result isn't rounded to a quarter turn;
// it also has no positive counterpart, so code that negates the angle would overflow.
TEST(Rotate, Arithmetic) {
    const struct {
        int64_t current, degrees, want;
    } cases[] = {
        {0, 90, 90},   {270, 180, 90}, {0, -90, 270}, {90, 360, 90},   {0, 450, 90},
        {-90, 0, 270}, {450, 90, 180}, {0, -450, 270}, {180, -180, 0}, {0, INT64_MIN, 352},
    };
    for (const auto& c : cases) EXPECT_EQ(newRotation(c.current, c.degrees), c.want) << c.current << "+" << c.degrees;
}

// The source pages have no rotation of their own, only the one on the page tree. Turning some of
// them must add to that value and leave the others showing it: with -90 inherited and page 1
// turned by 90, page 1 shows 0 and the rest 270. An empty list turns every page, and a list past
// the end turns none but still succeeds.
TEST(Rotate, SelectedPagesCountInheritedRotation) {
    const struct {
        int inherited;
        int64_t degrees;
        const char* list;
        std::vector<int> want;
    } cases[] = {
        {0, 270, "2,4-6", {0, 270, 0, 270, 270, 270, 0}},
        {90, 90, "", {180, 180, 180, 180, 180, 180, 180}},
        {0, -90, "l", {0, 0, 0, 0, 0, 0, 270}},
        {90, 360, "1", {90, 90, 90, 90, 90, 90, 90}},
        {0, 90, "9", {0, 0, 0, 0, 0, 0, 0}},
        // Stored rotations outside 0..270 count as readers take them.
        {2147483647, 90, "", {90, 90, 90, 90, 90, 90, 90}},
        {-90, 90, "1", {0, 270, 270, 270, 270, 270, 270}},
        {45, 180, "2", {0, 180, 0, 0, 0, 0, 0}},
        {-2147483610, 90, "l", {270, 270, 270, 270, 270, 270, 0}},
    };
    for (const auto& c : cases) {
        scratch dir;
        // For the odd inherited values: 45 and 2147483647 are no multiples of 90 and count as 0,
        // so a turn by 90 from the latter gives 90. -2147483610 is 90 below a multiple of 360 and
        // counts as 270, so the same turn gives 0.
        makePDF(dir.path("000.pdf"), {.pages = 7, .inheritedRotate = c.inherited});
        auto tokens = *pageSelection(c.list);
        ASSERT_TRUE(rotatePDF(convCtx::start(), dir.path("000.pdf"), dir.path("r0.pdf"), c.degrees, tokens));
        expectValidPDF(dir.path("r0.pdf"), 7);
        EXPECT_EQ(rotationsOf(dir.path("r0.pdf")), c.want) << c.list;
        // Turning must not drop, repeat or reorder pages.
        EXPECT_EQ(pagesShown(dir.path("r0.pdf")), "1,2,3,4,5,6,7");
    }
}

// A multiple of 90 is reduced to 0, 90, 180 or 270, and anything else counts as 0. 2147483610
// leaves 90 after full turns, but 2147483647 leaves 127 and so gives 0. A real number counts when
// its value is a whole multiple, as 90.0 does and 90.5 doesn't; names and null give 0.
TEST(Rotate, ReaderRotation) {
    const std::pair<const char*, int64_t> cases[] = {
        {"0", 0},     {"90", 90},   {"270", 270},        {"-90", 270},        {"450", 90},         {"-720", 0},
        {"45", 0},    {"100", 0},   {"2147483647", 0},   {"2147483610", 90},  {"-2147483610", 270},
        {"90.0", 90}, {"-180.0", 180}, {"90.5", 0},      {"/R", 0},           {"null", 0},
        {"9223372036854775807", 0},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(readerRotation(QPDFObjectHandle::parse(text)), want) << text;
}

// Whatever a tool does with the pages, it writes their rotations as
// readers show them: 0, 90, 180 or 270.
TEST(Rotate, EveryToolWritesRotationsInRange) {
    // 630 is one full turn and 270, and -90 is 270 from the other side. 180 is in range already
    // and must come through as it is.
    const struct {
        int stored;
        int64_t want;
    } cases[] = {{2147483647, 0}, {-90, 270}, {630, 270}, {180, 180}};
    for (const auto& c : cases) {
        scratch dir;
        makePDF(dir.path("000.pdf"), {.pages = 3, .inheritedRotate = c.stored});
        // All three pages inherit the one value, so they must all end up with the same rotation.
        const std::vector<int64_t> all(3, c.want);
        ASSERT_TRUE(compactPDF(convCtx::start(), dir.path("000.pdf"), dir.path("c.pdf")));
        expectValidPDF(dir.path("c.pdf"), 3);
        // Compares the stored value, not the one pdfinfo shows, because a reader that brings the
        // rotation into range by itself would hide a wrong number in the file.
        EXPECT_EQ(storedRotations(dir.path("c.pdf")), all) << c.stored;
        fs::create_directory(dir.path("split0"));
        ASSERT_TRUE(splitPDF(convCtx::start(), dir.path("000.pdf"), dir.path("split0"), 3));
        expectValidPDF(dir.path("split0/000_1-3.pdf"), 3);
        EXPECT_EQ(storedRotations(dir.path("split0/000_1-3.pdf")), all) << c.stored;
        // A full turn adds nothing, so the result must be the source rotation brought into range.
        ASSERT_TRUE(rotatePDF(convCtx::start(), dir.path("000.pdf"), dir.path("r.pdf"), 360, {}));
        expectValidPDF(dir.path("r.pdf"), 3);
        EXPECT_EQ(storedRotations(dir.path("r.pdf")), all) << c.stored;
    }
}

// Unlike extractPDF, which takes "0-2" as pages 1 and 2, rotatePDF refuses a range that starts at
// page 0, and it must not leave an output file behind.
TEST(Rotate, PageZeroFails) {
    scratch dir;
    makePDF(dir.path("000.pdf"), {.pages = 2});
    EXPECT_FALSE(rotatePDF(convCtx::start(), dir.path("000.pdf"), dir.path("r0.pdf"), 90, tokensOf("0-1")));
    EXPECT_FALSE(fs::exists(dir.path("r0.pdf")));
}

// Each shape has something to save, so the output must be smaller while it shows the same text.
// The second case has two images of equal size but different bytes, in turn over six pages;
// merging them by size alone would leave 1 instead of 2. In the third, the 3 drawn images stay and
// the 4 that are only listed go.
TEST(Compact, SharesCopiesAndCutsUnusedResources) {
    const struct {
        const char* name;
        docShape shape;
        int images;  // image streams left
    } cases[] = {
        {"same font and image copied onto every page",
         {.pages = 6, .imageBytes = 30000, .sameImage = true, .copiesPerPage = true, .font = true}, 1},
        {"two images of one size, each copied onto every other page",
         {.pages = 6, .imageBytes = 30000, .imageKinds = 2, .copiesPerPage = true, .font = true}, 2},
        {"unused images in the resources", {.pages = 3, .imageBytes = 3000, .unusedImages = 4}, 3},
        {"one dictionary lists all images", {.pages = 4, .imageBytes = 3000, .sharedResources = true}, 4},
        {"private catalog data", {.pages = 2, .pieceInfo = true}, 0},
    };
    for (const auto& c : cases) {
        scratch dir;
        std::string in = dir.path("000.pdf"), out = dir.path("c0.pdf");
        makePDF(in, c.shape);
        ASSERT_TRUE(compactPDF(convCtx::start(), in, out)) << c.name;
        expectValidPDF(out, c.shape.pages);
        EXPECT_LT(sizeOf(out), sizeOf(in)) << c.name;
        EXPECT_EQ(textOf(out), textOf(in)) << c.name;

        QPDF pdf;
        pdf.processFile(out.c_str());
        EXPECT_FALSE(pdf.getRoot().hasKey("/PieceInfo")) << c.name;
        int images = 0, fonts = 0;
        // Goes through the objects of the file rather than the pages, so an image or font that is
        // shared counts once and a leftover copy counts too.
        for (auto& h : pdf.getAllObjects()) {
            images += h.isImage();
            // The dictionary test comes first, since the file also holds objects of other types,
            // for which a /Type lookup makes no sense.
            fonts += h.isDictionary() && h.getKey("/Type").isNameAndEquals("/Font");
        }
        EXPECT_EQ(images, c.images) << c.name;
        EXPECT_EQ(fonts, 1) << c.name;
        for (auto page : pdf.getAllPages()) {
            auto xobjects = page.getKey("/Resources").getKey("/XObject");
            // No page in these shapes draws more than one image, so a longer list means unused
            // names were kept. A page without any /XObject counts as 0.
            EXPECT_LE(xobjects.isDictionary() ? xobjects.getKeys().size() : 0, 1u) << c.name;
        }
    }
}

TEST(Compact, ImageDataUnchanged) {
    scratch dir;
    std::string in = dir.path("000.pdf"), out = dir.path("c0.pdf");
    // Neither sameImage nor imageKinds is set, so the three pages have three different images and
    // there is nothing to merge.
    makePDF(in, {.pages = 3, .imageBytes = 8000, .copiesPerPage = true});
    ASSERT_TRUE(compactPDF(convCtx::start(), in, out));
    auto dataOf = [](const std::string& path) {
        QPDF pdf;
        pdf.processFile(path.c_str());
        // A set leaves out the order and number of the image objects, both of which compacting may
        // change; only the distinct contents are compared.
        std::set<std::string> data;
        for (auto& h : pdf.getAllObjects())
            if (h.isImage()) {
                // Decodes the stream fully, so the same pixels compare equal even if the two files
                // compress them differently.
                auto b = h.getStreamData(qpdf_dl_all);
                data.insert(std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize()));
            }
        return data;
    };
    EXPECT_EQ(dataOf(out), dataOf(in));
    // Skips the two header lines and keeps width, height, colour, components and bits per
    // component. Columns such as the encoding, object number and size are left out, as they may
    // differ between the files.
    EXPECT_EQ(run("pdfimages -list '" + out + "' | tail -n +3 | awk '{print $4, $5, $6, $7, $8}'"),
              run("pdfimages -list '" + in + "' | tail -n +3 | awk '{print $4, $5, $6, $7, $8}'"));
}

TEST(Compact, FormsKeepWhatTheyDrawWith) {
    // A form without resources draws with the page's; a form with its own
    // loses only what its content doesn't name.
    scratch dir;
    std::string in = dir.path("000.pdf"), out = dir.path("c0.pdf");
    {
        QPDF pdf;
        pdf.emptyPDF();
        auto font = [&](const char* base) {
            return pdf.makeIndirectObject(QPDFObjectHandle::parse(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") +
                                                                  base + " /Encoding /WinAnsiEncoding >>"));
        };
        auto form = [&](const std::string& content) {
            auto f = pdf.newStream(content);
            f.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            f.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
            f.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 612 792]"));
            return f;
        };
        // This form names /F1 but has no /Resources, so the font has to come from the page that
        // draws it.
        auto borrowing = form("BT /F1 24 Tf 72 700 Td (borrowed font) Tj ET");
        auto owning = form("BT /F3 24 Tf 72 600 Td (own font) Tj ET");
        auto ownRes = QPDFObjectHandle::parse("<< /Font << >> >>");
        ownRes.getKey("/Font").replaceKey("/F3", font("Courier"));
        // /F4 is named by no content and should go from the form's own resources, as /F2 should
        // from the page's.
        ownRes.getKey("/Font").replaceKey("/F4", font("Times-Roman"));
        owning.getDict().replaceKey("/Resources", ownRes);
        auto res = QPDFObjectHandle::parse("<< /Font << >> /XObject << >> >>");
        res.getKey("/Font").replaceKey("/F1", font("Helvetica"));
        res.getKey("/Font").replaceKey("/F2", font("Symbol"));
        res.getKey("/XObject").replaceKey("/FX0", borrowing);
        res.getKey("/XObject").replaceKey("/FX1", owning);
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        // The page's own content names the two forms but no font. /F1 is needed only through the
        // borrowing form, so a cut that looked no further than this stream would lose it.
        page.replaceKey("/Contents", pdf.newStream("/FX0 Do /FX1 Do"));
        page.replaceKey("/Resources", res);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        QPDFWriter w(pdf, in.c_str());
        w.write();
    }
    ASSERT_TRUE(compactPDF(convCtx::start(), in, out));
    expectValidPDF(out, 1);
    EXPECT_EQ(textOf(out), textOf(in));
    // Equal texts alone would also pass if neither file showed the borrowed font's words, so their
    // presence is checked too.
    EXPECT_NE(textOf(out).find("borrowed font"), std::string::npos);
    QPDF pdf;
    pdf.processFile(out.c_str());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    auto res = page.getKey("/Resources");
    EXPECT_EQ(res.getKey("/Font").getKeys(), std::set<std::string>{"/F1"});
    EXPECT_EQ(res.getKey("/XObject").getKeys(), (std::set<std::string>{"/FX0", "/FX1"}));
    // The owning form is reached through the page, and its resources are cut by its own content,
    // apart from the page's.
    auto own = res.getKey("/XObject").getKey("/FX1").getDict().getKey("/Resources");
    EXPECT_EQ(own.getKey("/Font").getKeys(), std::set<std::string>{"/F3"});
}

TEST(Compact, LongContentKeepsItsResourcesWhole) {
    // The page's text comes in a second content stream, after blanks; an
    // unused font goes unless the content is too long to read through.
    const struct {
        const char* name;
        size_t blanks;
        std::set<std::string> fonts;  // what the page keeps
    } cases[] = {
        {"within the limit", 1 << 20, {"/F1"}},
        {"past the limit", contentLimit + 1, {"/F1", "/F2"}},
    };
    // The two cases differ only in the number of blanks. Past contentLimit the content isn't
    // searched for names, so nothing can be called unused and both fonts must stay.
    for (const auto& c : cases) {
        scratch dir;
        std::string in = dir.path("000.pdf"), out = dir.path("c0.pdf");
        {
            QPDF pdf;
            pdf.emptyPDF();
            auto res = QPDFObjectHandle::parse("<< /Font << >> >>");
            for (const char* name : {"F1", "F2"})
                res.getKey("/Font").replaceKey(std::string("/") + name,
                                               pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")));
            // The streams of a /Contents array are read as one. The first holds only blanks, which
            // draw nothing, and /F1 is named in the second, so stopping after the first would make
            // both fonts look unused.
            auto contents = QPDFObjectHandle::newArray();
            contents.appendItem(pdf.newStream(std::string(c.blanks, ' ')));
            contents.appendItem(pdf.newStream("BT /F1 24 Tf 72 700 Td (after the blanks) Tj ET"));
            auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
            page.replaceKey("/Contents", contents);
            page.replaceKey("/Resources", res);
            QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
            QPDFWriter w(pdf, in.c_str());
            w.write();
        }
        ASSERT_TRUE(compactPDF(convCtx::start(), in, out)) << c.name;
        expectValidPDF(out, 1);
        EXPECT_NE(textOf(out).find("after the blanks"), std::string::npos) << c.name;
        QPDF pdf;
        pdf.processFile(out.c_str());
        QPDFObjectHandle page = pdf.getAllPages().at(0);
        // Compares the names in the dictionary, not the font objects: /F1 and /F2 have equal
        // content, so they may end up as one object while both names remain.
        EXPECT_EQ(page.getKey("/Resources").getKey("/Font").getKeys(), c.fonts) << c.name;
    }
}
