/*
 * Builds the page as one string: a fixed style sheet around the caller's font list and size, then
 * the text in a single pre-wrap block. Title and text are escaped; family goes in as it is, since
 * its quotes are CSS, so it must be a finished font list such as cssFamily returns.
 */
#include "textpdf/texthtml.h"

#include <cstdio>

namespace tarvelo {

namespace {

std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        default: out += c;
        }
    }
    return out;
}

// With pre-wrap each newline shows as a line break, so CR LF must become one newline and not two:
// "a\r\n\rb" gives "a\n\nb".
std::string unifyBreaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\r') {
            out += s[i];
            continue;
        }
        out += '\n';
        if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    }
    return out;
}

} // namespace

std::string textHTML(std::string_view title, std::string_view text, std::string_view family, double size) {
    char pt[64];
    // One decimal is kept: 11 becomes "11.0".
    std::snprintf(pt, sizeof pt, "%.1f", size);
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
    html += escape(title);
    html += "</title><style>\n";
    html += "@page{size:A4;margin:20mm}\n";
    html += "html,body{margin:0;background:#fff;color:#000}\n";
    html += "body{font-family:";
    html += family;
    html += ";font-size:";
    html += pt;
    html += "pt;line-height:1.45}\n";
    html += ".t{white-space:pre-wrap;overflow-wrap:anywhere;unicode-bidi:plaintext;text-align:start;tab-size:4}\n";
    html += "</style></head><body><div class=\"t\">";
    html += escape(unifyBreaks(text));
    html += "</div></body></html>";
    return html;
}

} // namespace tarvelo
