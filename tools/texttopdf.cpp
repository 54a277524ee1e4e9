#include "tools/texttopdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/filewriter.h"
#include "base/mappedfile.h"
#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "base/timelimit.h"
#include "pdftools/pdfio.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "textpdf/browser.h"
#include "textpdf/decode.h"
#include "textpdf/layout.h"
#include "textpdf/texthtml.h"

namespace {

const std::pair<const char*, const char*> cssFamilies[] = {
    {"Sans", R"("Segoe UI", Arial, "Noto Sans", "Microsoft YaHei UI", "Yu Gothic UI", "Malgun Gothic", "Nirmala UI", sans-serif)"},
    {"Serif", R"("Times New Roman", "Noto Serif", "SimSun", "Yu Mincho", "Batang", serif)"},
    {"Mono", R"(Consolas, "Courier New", "Noto Sans Mono", "MS Gothic", monospace)"},
};

// The print-engine route; false when it did not deliver the PDF.
bool printed(const convCtx& ctx, const workDir& work, size_t i, const std::string& title, std::string_view text,
             const std::string& family, double size, const std::string& out) {
    if (!needsShaping(text)) return false;
    std::string browser = findBrowser();
    if (browser.empty()) return false;
    std::string page = work.file("t" + std::to_string(i) + ".html");
    std::string html = textHTML(title, text, cssFamily(family), size);
    size_t sent = 0;
    auto written = writeFileFrom(page, [&](char* buf, size_t cap) -> outcome<size_t> {
        size_t n = std::min(cap, html.size() - sent);
        std::copy_n(html.data() + sent, n, buf);
        sent += n;
        return n;
    });
    if (!written) return false;
    chmod(page.c_str(), 0644);
    return printToPDF(ctx, browser, page, out, work.file("profile")).has_value() && syncFile(out).has_value();
}

} // namespace

double fontSizeOf(const std::string& field) {
    const char* s = field.c_str();
    char* end = nullptr;
    double v = std::strtod(s, &end);
    // strtod also takes hexadecimal and "inf"/"nan", which a decimal number
    // never is.
    bool decimal = !field.empty() && !std::isspace(static_cast<unsigned char>(field[0])) && end == s + field.size() &&
                   field.find_first_of("xXnNiI") == std::string::npos;
    if (!decimal || std::isnan(v) || v < 6 || v > 36) return 11;
    return v;
}

std::string_view cssFamily(const std::string& family) {
    for (auto [name, css] : cssFamilies)
        if (family == name) return css;
    return "";
}

bool needsShaping(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Both blocks lie in U+0900-U+17FF, whose UTF-8 starts with E0 or E1;
        // no other byte can begin one of their characters.
        if (auto b = static_cast<unsigned char>(text[i]); b != 0xE0 && b != 0xE1) {
            ++i;
            continue;
        }
        char32_t c = nextRune(text, i);
        if ((c >= 0x0900 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF)) return true;
    }
    return false;
}

outcome<reply> handleTextToPDF(const request& r) {
    auto in = saveUploads(r);
    if (!in) return in.error();
    double size = fontSizeOf(in->field("fontSize"));
    std::string family = in->field("font");
    if (cssFamily(family).empty()) family = "Sans";
    auto ctx = r.work();
    const std::string dir = targetDir(*in);
    publisher pub(countPages, r.gone);
    int fallbackFiles = 0, missing = 0;
    std::string detected;  // " · NAME was read as ENCODING" for each such file
    for (size_t i = 0; i < in->paths.size(); ++i) {
        auto file = mappedFile::open(in->paths[i]);
        if (!file) return file.error();
        // Most files are clean UTF-8 and are laid out straight from the
        // stored upload; the rest are decoded into a copy.
        std::string_view text = file->bytes();
        std::string decodedCopy;
        if (!isCleanText(text)) {
            decodedText decoded = decodeText(text);
            if (decoded.usedFallback) ++fallbackFiles;
            if (!decoded.encoding.empty()) detected += " · " + in->names[i] + " was read as " + decoded.encoding;
            decodedCopy = normalizeText(std::move(decoded.text));
            text = decodedCopy;
        }
        std::string title = baseName(in->names[i]);
        std::string out = in->work->file("t" + std::to_string(i) + ".pdf");
        if (!printed(ctx, *in->work, i, title, text, family, size, out)) {
            unlink(out.c_str());
            auto n = renderTextPDF(ctx, title, text, family, out, size);
            if (!n) return error::wrap("couldn't convert " + quote(in->names[i]) + ": ", n.error());
            missing += *n;
        }
        if (auto a = pub.add(out, uniquePath(dir, title + ".pdf")); !a) return a.error();
    }
    if (auto done = pub.commit(); !done) return done.error();
    std::string note = std::to_string(pub.files.size()) + " text file(s) converted";
    note += detected;
    if (fallbackFiles > 0)
        note += " · " + std::to_string(fallbackFiles) +
                " file(s) weren't UTF-8 and were read as Western (Windows-1252). Save as UTF-8 if characters look wrong";
    if (missing > 0) note += " · " + std::to_string(missing) + " character(s) have no font on this PC and show as ?";
    return result{pub.files, dir, note}.json();
}
