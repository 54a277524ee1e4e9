/*
 * Builds PDFs from a docShape with qpdf, and reads PDFs back through command line tools. makePDF
 * first makes the font and the images, then pages that point to them or to copies of their own,
 * and last sets the keys on the page tree and the catalog before it writes. The reading half goes
 * through run, except for sizeOf, and parses the text the tools print. Paths are put between plain
 * single quotes there, so a path must not hold one itself.
 */
#include "pdfmaker.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

std::string randomBytes(int n, unsigned which) {
    // The same number gives the same bytes on every call, which is how copies of an image come out
    // identical. The generator treats seed 0 as seed 1, so without the + 1 images 0 and 1 would be
    // equal.
    std::minstd_rand gen(which + 1);
    std::string s(static_cast<size_t>(n), '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

std::string fileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

QPDFObjectHandle image(QPDF& pdf, int bytes, unsigned which) {
    auto s = pdf.newStream(randomBytes(bytes, which));
    auto d = s.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    // One byte per pixel in 8 rows, so bytes should be a multiple of 8: 30000 gives 3750 x 8. The
    // dictionary handle refers to the stream's own dictionary, so these changes reach s.
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(bytes / 8));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(8));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return s;
}

QPDFObjectHandle font(QPDF& pdf, bool embedded) {
    if (!embedded)
        return pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    auto file = pdf.newStream(fileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    auto desc = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName /DejaVuSansMono /Flags 33 /FontBBox [-558 -375 718 1042]"
        " /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 >>"));
    desc.replaceKey("/FontFile2", file);
    std::string widths = "[";
    // One width for each code from /FirstChar to /LastChar, 95 in all; the three ranges have to
    // change together.
    for (int c = 32; c <= 126; ++c) widths += " 602";
    auto f = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSansMono /FirstChar 32 /LastChar 126"
        " /Encoding /WinAnsiEncoding /Widths " + widths + " ] >>"));
    f.replaceKey("/FontDescriptor", desc);
    return f;
}

} // namespace

void makePDF(const std::string& path, const docShape& shape) {
    QPDF pdf;
    pdf.emptyPDF();
    auto sharedFont = font(pdf, shape.font);
    std::vector<QPDFObjectHandle> images;
    int drawn = shape.imageBytes > 0 ? shape.pages : 0;
    // sameImage wins over imageKinds. With imageKinds 2, pages 0 to 5 get the bytes 0, 1, 0, 1, 0,
    // 1; with neither set, each index has its own.
    auto kind = [&shape](int i) { return unsigned(shape.sameImage ? 0 : shape.imageKinds > 0 ? i % shape.imageKinds : i); };
    // The drawn images come first, at the index of their page, and the unused ones follow from
    // index drawn on. Unused images get 4096 bytes when no page draws any.
    for (int i = 0; i < drawn + shape.unusedImages; ++i)
        images.push_back(image(pdf, shape.imageBytes > 0 ? shape.imageBytes : 4096, kind(i)));
    auto shared = QPDFObjectHandle::newDictionary();
    auto sharedXObjects = QPDFObjectHandle::newDictionary();
    for (size_t i = 0; i < images.size(); ++i) sharedXObjects.replaceKey("/Im" + std::to_string(i), images[i]);
    shared.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
    shared.getKey("/Font").replaceKey("/F1", sharedFont);
    shared.replaceKey("/XObject", sharedXObjects);
    // As an indirect object the dictionary is stored once and each page refers to it. When no page
    // does, the writer leaves it out, as it writes only what can be reached from the trailer.
    shared = pdf.makeIndirectObject(shared);

    QPDFPageDocumentHelper helper(pdf);
    for (int i = 0; i < shape.pages; ++i) {
        std::string name = "/Im" + std::to_string(i);
        // The text counts pages from 1, while image names count from 0: page 1 draws /Im0.
        std::string content = "BT /F1 24 Tf 72 720 Td (" + shape.text + " " + std::to_string(i + 1) + ") Tj ET\n";
        if (drawn) content += "q 100 0 0 100 72 500 cm " + name + " Do Q\n";
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        page.replaceKey("/Contents", pdf.newStream(content));
        if (shape.sharedResources) {
            page.replaceKey("/Resources", shared);
        } else {
            auto res = QPDFObjectHandle::newDictionary();
            auto fonts = QPDFObjectHandle::newDictionary();
            // A second call makes a new object with equal content, which is what a tool that
            // merges duplicates has to find.
            fonts.replaceKey("/F1", shape.copiesPerPage ? font(pdf, shape.font) : sharedFont);
            res.replaceKey("/Font", fonts);
            auto xobjects = QPDFObjectHandle::newDictionary();
            if (drawn)
                xobjects.replaceKey(name, shape.copiesPerPage ? image(pdf, shape.imageBytes, kind(i))
                                                             : images[static_cast<size_t>(i)]);
            for (int u = 0; u < shape.unusedImages; ++u)
                xobjects.replaceKey("/Unused" + std::to_string(u), images[static_cast<size_t>(drawn + u)]);
            res.replaceKey("/XObject", xobjects);
            page.replaceKey("/Resources", res);
        }
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    if (shape.inheritedRotate)
        pdf.getRoot().getKey("/Pages").replaceKey("/Rotate", QPDFObjectHandle::newInteger(shape.inheritedRotate));
    if (shape.pieceInfo)
        pdf.getRoot().replaceKey("/PieceInfo",
                                 QPDFObjectHandle::parse("<< /Tarvelo << /Private (x) /LastModified (D:2024) >> >>"));
    QPDFWriter w(pdf, path.c_str());
    // A fixed file ID in place of one that changes with each run, so it adds no difference between
    // two files of the same shape.
    w.setStaticID(true);
    w.write();
}

std::string run(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

void expectValidPDF(const std::string& path, int pages) {
    int status = 0;
    std::string check = run("qpdf --check '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << path << ": " << check;
    std::string info = run("pdfinfo '" + path + "' 2>&1");
    // The newline keeps the match at the start of a line, and 7 is the length of the searched
    // text; atoi skips the blanks that follow.
    auto at = info.find("\nPages:");
    ASSERT_NE(at, std::string::npos) << path << ": " << info;
    EXPECT_EQ(std::atoi(info.c_str() + at + 7), pages) << path;
}

std::string textOf(const std::string& path) { return run("pdftotext -q '" + path + "' - 2>&1"); }

int imageCount(const std::string& path) {
    std::string list = run("pdfimages -list '" + path + "' 2>/dev/null");
    int lines = 0;
    for (char c : list) lines += c == '\n';
    // A file without images gives 0, but no output at all gives -2, so a failed pdfimages doesn't
    // look like a file without images.
    return lines - 2;  // two header lines
}

std::vector<int> rotationsOf(const std::string& path) {
    // pdfinfo prints a line per page only when given a range. Those lines start with "Page ",
    // which the total's "Pages:" doesn't, and the size lines among them lack " rot:".
    std::istringstream lines(run("pdfinfo -f 1 -l 100000 '" + path + "'"));
    std::vector<int> out;
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find(" rot:"); line.rfind("Page ", 0) == 0 && at != std::string::npos)
            out.push_back(std::atoi(line.c_str() + at + 5));
    return out;
}

int64_t sizeOf(const std::string& path) { return static_cast<int64_t>(std::filesystem::file_size(path)); }
