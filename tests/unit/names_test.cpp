/*
 * Checks how uploaded names and forms are read, mostly by tables of input and expected result. The
 * name tests go from picking the last element of a path, through its extension, to a base name fit
 * for a new file and a length a file system accepts. The form tests take the boundary from a
 * Content-Type and then run bodies through multipartParser by way of parse, which records what the
 * callbacks deliver. The same body is cut into pieces of different sizes, because the result must
 * not depend on how the data arrives.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "base/names.h"
#include "server/multipart.h"

using namespace tarvelo;

// The folders and the last extension go first, then dots and spaces at the end: "trail. . .pdf"
// loses ".pdf", then ". . ", and leaves "trail". Leading spaces stay. Characters that can't be
// used become "_" one for one, each invalid byte becomes its own U+FFFD, and a name with nothing
// left becomes "document".
TEST(BaseName, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.PDF", "report"},
        {"archive.tar.gz", "archive.tar"},
        {".pdf", "document"},
        {"...", "document"},
        {"", "document"},
        {"C:\\Users\\x\\file.pdf", "file"},
        {"a:b?.txt", "b_"},
        {"what?.txt", "what_"},
        {"  two leading .pdf", "  two leading"},
        {"tab\there.pdf", "tab_here"},
        {"a<b>c:d\"e|f*g.pdf", "a_b_c_d_e_f_g"},
        {"bad\xff\xfe.pdf", "bad\uFFFD\uFFFD"},
        {"שלום.pdf", "שלום"},
        {"dir/sub\\name.pdf", "name"},
        {"folder.d/noext", "noext"},
        {"trail. . .pdf", "trail"},
        {"\\\\server\\share", "_"},
        {"\\\\server\\share\\doc.pdf", "doc"},
        {"\\\\.\\pipe\\x.pdf", "x"},
        {"C:", "_"},
        {"name/", "name"},
        {"con.pdf", "con"},
        {"invoice\u202Efdp.exe.pdf", "invoice_fdp.exe"},  // would show as "invoiceexe.pdf"
        {"x\u061Cy\u200Ez\u200F.pdf", "x_y_z_"},
        {"\u202Aa\u202Bb\u202Cc\u202Dd.pdf", "_a_b_c_d"},
        {"\u2066a\u2067b\u2068c\u2069.pdf", "_a_b_c_"},
        {"a\u202Fb\u2065c\u200Dd.pdf", "a\u202Fb\u2065c\u200Dd"},  // neighbours stay
        {"a\x7F\u0085b\u009B31mc.pdf", "a__b_31mc"},                 // DEL, NEL, CSI
        {"\uFEFFa\u200Bb\u2060c\u206Ad\u00ADe.pdf", "_a_b_c_d_e"},    // format characters
        {"a\u2028b\u2029c.pdf", "a_b_c"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.pdf", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},  // Persian keeps its joiner
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(baseName(in), want) << in;
}

// Both slashes separate, and a character before a colon is dropped like a drive letter, even the
// non-ASCII one in "é:x". Unlike baseName, this keeps the extension and returns ".." as it is.
// Empty input gives ".", and a path of slashes alone gives one backslash.
TEST(LastElement, WindowsRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "."},          {"a.pdf", "a.pdf"},       {"C:\\x\\a.pdf", "a.pdf"}, {"../../a.pdf", "a.pdf"},
        {"..", ".."},       {"/", "\\"},              {"\\\\", "\\"},           {"x/y/", "y"},
        {"D:name", "name"}, {"é:x", "x"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(lastElement(in), want) << in;
}

// A dot counts only after the last slash of either kind, so "a.b/c" has no extension. Case is
// kept, and a final dot is an extension by itself.
TEST(ExtOf, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.PDF", ".PDF"}, {"c", ""}, {"a.b/c", ""}, {"a.b\\c", ""}, {"x.", "."}, {".pdf", ".pdf"}, {"a.tar.gz", ".gz"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(extOf(in), want) << in;
}

// Long names are cut to fit a file system with room for " (9999)", never
// inside a character, and keep their extension.
TEST(FitName, Table) {
    const std::string a1000(1000, 'a'), e500 = [] {
        std::string s;
        for (int i = 0; i < 500; ++i) s += "\u00e9";
        return s;
    }();
    // The limit is 255 - 7 = 248 bytes, so ".pdf" leaves 244 for the rest. With "x" in front, the
    // two-byte characters fill 242 of the remaining 243 bytes, as one more byte would be half a
    // character; the result has 247. An extension too long to keep, as in the last case, is cut
    // like any other text.
    const std::tuple<std::string, std::string> cases[] = {
        {"report - rotated.pdf", "report - rotated.pdf"},
        {a1000 + ".pdf", std::string(244, 'a') + ".pdf"},
        {"x" + e500 + ".pdf", "x" + e500.substr(0, 242) + ".pdf"},
        {a1000 + " - split", std::string(248, 'a')},
        {"a." + a1000, "a." + std::string(246, 'a')},
    };
    for (const auto& [in, want] : cases) {
        std::string got = fitName(in);
        EXPECT_EQ(got, want) << in.size();
        EXPECT_LE(got.size() + 7, 255u);
        EXPECT_EQ(safeChars(got), got) << "split a character";
    }
}

// The media type and the parameter name match in any case, and a quoted value may hold spaces and
// semicolons. An empty boundary is reported like a missing one.
TEST(FormBoundary, Table) {
    const std::pair<std::string, std::string> good[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"Multipart/Form-Data; BOUNDARY=\"a b;c\"", "a b;c"},
        {"multipart/form-data;boundary=x; charset=utf-8", "x"},
    };
    for (const auto& [in, want] : good) EXPECT_EQ(formBoundary(in).value(), want) << in;
    const std::pair<std::string, std::string> bad[] = {
        {"", "request Content-Type isn't multipart/form-data"},
        {"application/json", "request Content-Type isn't multipart/form-data"},
        {"multipart/mixed; boundary=x", "request Content-Type isn't multipart/form-data"},
        {"multipart/form-data", "no multipart boundary param in Content-Type"},
        {"multipart/form-data; boundary=", "no multipart boundary param in Content-Type"},
    };
    for (const auto& [in, want] : bad) EXPECT_EQ(formBoundary(in).error().text(), want) << in;
}

namespace {

// What the parser's callbacks delivered: each part's header with its content, the number of parts
// that were closed, and the first error if there was one.
struct parsed {
    std::vector<std::pair<formPart, std::string>> parts;
    int ended = 0;
    outcome<> result;
};

// Feeds body in pieces of step bytes.
parsed parse(const std::string& body, size_t step) {
    parsed p;
    multipartParser m(
        "XyZ",
        [&](const formPart& part) -> outcome<> {
            p.parts.push_back({part, ""});
            return {};
        },
        [&](const char* d, size_t n) -> outcome<> {
            // The content of one part may come in several calls, so it is appended. back() relies
            // on the header callback having run first.
            p.parts.back().second.append(d, n);
            return {};
        },
        [&]() -> outcome<> {
            ++p.ended;
            return {};
        });
    // Stops at the first piece that fails, so that error is kept; the last piece may be shorter
    // than step. An empty body skips the loop and is judged by finish alone.
    for (size_t i = 0; i < body.size() && p.result; i += step)
        p.result = m.feed(body.data() + i, std::min(step, body.size() - i));
    if (p.result) p.result = m.finish();
    return p;
}

} // namespace

TEST(MultipartParser, SameResultForEveryChunking) {
    // The first part holds two lines that only begin like a boundary, "--XyZnot-yet" and "--Xy".
    // Of the two line ends after "--Xy", the first is content and the second belongs to the
    // boundary that follows. The other parts try a header name in lower case, a percent-encoded
    // filename and empty content.
    const std::string body =
        "preamble\r\n--XyZ\r\n"
        "Content-Disposition: form-data; name=\"files\"; filename=\"C:\\\\x\\\\a \\\"q\\\".pdf\"\r\n"
        "Content-Type: application/pdf\r\n\r\n"
        "line1\r\n--XyZnot-yet\r\n--Xy\r\n\r\n"
        "--XyZ\r\ncontent-disposition: form-data; name=\"outDir\"\r\n\r\n/tmp/x\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename*=UTF-8''%D7%90.pdf\r\n\r\n\r\n"
        "--XyZ--\r\nepilogue";
    // A step of 1 cuts inside every boundary and header, while 4096 is longer than the body and
    // passes it in one call.
    for (size_t step : {1, 2, 3, 7, 64, 4096}) {
        parsed p = parse(body, step);
        ASSERT_TRUE(p.result) << step << ": " << p.result.error().text();
        ASSERT_EQ(p.parts.size(), 3u) << step;
        EXPECT_EQ(p.ended, 3) << step;
        EXPECT_EQ(p.parts[0].first.name, "files");
        EXPECT_EQ(p.parts[0].first.filename, "C:\\x\\a \"q\".pdf");
        EXPECT_EQ(p.parts[0].second, "line1\r\n--XyZnot-yet\r\n--Xy\r\n");
        EXPECT_EQ(p.parts[1].first.filename, "");
        EXPECT_EQ(p.parts[1].second, "/tmp/x");
        EXPECT_EQ(p.parts[2].first.filename, "א.pdf");
        EXPECT_EQ(p.parts[2].second, "");
    }
}

TEST(MultipartParser, IncompleteOrMalformed) {
    const std::string cases[] = {
        "",
        "no boundary at all",
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ncut off",
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"",
        "--XyZjunk\r\n",
        "--XyZ\r\n" + std::string(20000, 'h'),
    };
    for (const auto& body : cases) {
        parsed p = parse(body, 5);
        ASSERT_FALSE(p.result) << body.substr(0, 40);
        EXPECT_EQ(p.result.error().text(), "the upload form is incomplete or malformed");
    }
}

// A boundary counts only at the start of the body or of a line, and only
// when "--" or (after padding) a line end follows it; where the reads are
// cut must not change that.
TEST(MultipartParser, BoundariesDecidedAlikeForEveryChunking) {
    struct form {
        std::string body;
        std::vector<std::string> data;  // each part's content
        bool ok;
    };
    // In the second case "--XyZ" stands in mid-line, so everything up to the closing boundary is
    // preamble. In the fourth, the "x" after the padding makes the line content. In the last, the
    // body ends within such a line: the parse fails, and only "v" has been handed on.
    const form cases[] = {
        {"--XyZ--\r\n", {}, true},
        {"x--XyZ\r\n\r\nnot a part\r\n--XyZ--", {}, true},
        {"--XyZ \t\r\n\r\nv\r\n--XyZ \r\n\r\nw\r\n--XyZ--", {"v", "w"}, true},
        {"--XyZ\r\n\r\nv\r\n--XyZ  x\r\n--XyZ--", {"v\r\n--XyZ  x"}, true},
        {"--XyZ\r\n\r\nv\r\n--XyZ  x", {"v"}, false},
    };
    for (const auto& c : cases)
        for (size_t step = 1; step <= c.body.size(); ++step) {
            parsed p = parse(c.body, step);
            std::vector<std::string> data;
            for (const auto& part : p.parts) data.push_back(part.second);
            EXPECT_EQ(bool(p.result), c.ok) << c.body << " in pieces of " << step;
            EXPECT_EQ(data, c.data) << c.body << " in pieces of " << step;
        }
}
