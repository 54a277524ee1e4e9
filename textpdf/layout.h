// The PDF writer route of Text to PDF: text laid out on A4 pages in one
// size on a fixed grid of lines, every character in the first candidate
// font that has it, right-to-left paragraphs shaped, reordered and
// right-aligned.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "textpdf/fontcache.h"
#include "textpdf/writer.h"

namespace tarvelo {

// A run of text drawn in one font.
struct piece {
    const fontSource* f;
    std::u32string s;
};

// One text-to-PDF conversion. Lengths in millimetres.
struct textDoc {
    std::unique_ptr<pdfWriter> pdf;
    convCtx ctx;                      // checked as each page begins
    double size = 11;                 // points
    double lh = 0;                    // line height
    std::vector<std::string> fonts;   // candidateFonts of the family
    int missing = 0;                  // characters drawn as "?"
    bool counting = false;            // set while a line is split for drawing
    size_t pages = 0;                 // begun so far
    std::optional<error> stop;        // why the layout ended early: the page limit or the request's end

    // Lays out all paragraphs; the writer's first error, if any.
    outcome<> render(std::string_view text);
    void drawLine(std::u32string_view s, bool rtl, double y, double w);
    std::vector<piece> split(std::u32string_view s);
    double width(std::u32string_view s);
    const fontSource* fontFor(char32_t c);
    void use(const fontSource& f);

private:
    // Calls emit(font, text) for each piece of s, without keeping them.
    template <class F>
    void walk(std::u32string_view s, F emit);
    double width(const fontSource& f, std::u32string_view s) const;
    // Lays out one paragraph (its text without the line end) from y on.
    void paragraph(std::string_view p, double& y);
    void advance(double& y);
    // Begins a page, unless the page limit or the request's end stops the
    // layout here.
    void newPage();

    // The answer of fontFor per character up to U+FFFF: an index into
    // fonts, or none.
    static constexpr int16_t unresolved = -2, noFont = -1;
    std::vector<int16_t> runeFont = std::vector<int16_t>(0x10000, unresolved);
    std::vector<const fontSource*> loaded;  // loadFont of fonts[i], once asked
    std::u32string run;                     // the piece walk is building
};

// A fresh document that writes to path within ctx.
textDoc newTextDoc(const convCtx& ctx, const std::string& title, const std::string& family, double size,
                   const std::string& path);

// Renders text into a PDF at path; the number of characters drawn as "?".
// Past ctx's time limit, or once its client has gone, it stops within a
// page and leaves no file.
outcome<int> renderTextPDF(const convCtx& ctx, const std::string& title, std::string_view text,
                           const std::string& family, const std::string& path, double size);

} // namespace tarvelo
