// The PDF writer of text PDFs: cairo's PDF surface with FreeType faces,
// which embeds the fonts as Unicode TrueType subsets with a ToUnicode map.
// Lengths are in millimetres from the top left of an A4 page; errors are
// sticky, as the layout expects.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <cairo.h>

#include "server/error.h"
#include "server/intake.h"
#include "textpdf/fontcache.h"

class pdfWriter {
public:
    // Writes to path as it goes; the file is removed unless close succeeds.
    pdfWriter(const std::string& path, const std::string& title, const std::string& creator);
    ~pdfWriter();
    pdfWriter(const pdfWriter&) = delete;
    pdfWriter& operator=(const pdfWriter&) = delete;

    // The first failure of any operation, after which the rest do nothing.
    std::optional<error> err() const;
    void addPage();
    // Selects f at size points, setting it up for this document once.
    void use(const fontSource& f, double size);
    // Draws s in the current font with its baseline starting at (x, y),
    // each character one glyph, advancing by the font's symbol widths, and
    // with the characters attached so that they can be copied out.
    void place(double x, double y, std::u32string_view s);
    outcome<> close();

private:
    static cairo_status_t write(void* self, const unsigned char* data, unsigned int n);

    std::optional<fileWriter> out_;
    std::optional<error> streamErr_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    std::map<std::string, cairo_scaled_font_t*> used_;
    const fontSource* font_ = nullptr;
    double size_ = 0;
    int pages_ = 0;
    std::string utf8_;
};

// Whether the writer can take this font: a throw-away document measures and
// draws "a" in it at 10 points and embeds it. Runs in a child process, so a
// crash inside the writer is a refusal rather than our end.
bool writerAccepts(const std::string& font);
