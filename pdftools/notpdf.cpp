/*
 * One read of the file's head serves both steps: the search for the PDF marker and, failing that,
 * a guess at the real format, tried from image signatures through ZIP to text.
 */
#include "pdftools/notpdf.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "base/text.h"
#include "pdftools/imageheader.h"

namespace tarvelo {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, and bytes from 0x80 are negative
    // where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Text as people write it: no control characters but white space and
// escape; bytes from 0x80 are taken as the letters of some encoding.
bool plainText(std::string_view head) {
    return std::all_of(head.begin(), head.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1b;
    });
}

std::string lookalike(std::string_view head) {
    if (head.empty()) return "it is empty";
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    if (auto image = sniffImage(bytes, head.size())) return std::string("it looks like a ") + formatName(*image) + " image";
    if (head.starts_with("PK\x03\x04")) return "it looks like a ZIP archive or an Office document";
    // A NUL, common in binary data, ends the guess here; the caller then leaves out the
    // parenthesis.
    if (!plainText(head)) return "";
    const std::string text = lower(head);
    // Sought anywhere in the head, since a comment or XML declaration may come first.
    if (text.find("<!doctype html") != std::string::npos || text.find("<html") != std::string::npos)
        return "it looks like a web page";
    return "it looks like plain text";
}

} // namespace

std::optional<std::string> notPDF(const std::string& path, const std::string& name) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    // buf isn't NUL-terminated, so n bounds the view.
    const std::string_view head(buf, n);
    // Matched at any offset, so stray bytes before the header don't rule a PDF out.
    if (head.find("%PDF") != std::string_view::npos) return std::nullopt;
    const std::string like = lookalike(head);
    return quote(name) + " isn't a PDF" + (like.empty() ? "" : " (" + like + ")");
}

} // namespace tarvelo
