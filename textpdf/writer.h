// The PDF writer of text PDFs: cairo's PDF surface with FreeType faces,
// which embeds the fonts as Unicode TrueType subsets with a ToUnicode map.
// Lengths are in millimetres from the top left of an A4 page; errors are
// sticky, as the layout expects.
//
// cairo does its drawing on a thread of its own, a few pages behind the
// layout, so that the two share the work of a long document: the calls
// below only record what is to be drawn. A failure shows in err() once the
// drawing thread has met it, and always in close().
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <cairo.h>

#include "base/error.h"
#include "base/filewriter.h"
#include "textpdf/fontcache.h"
#include "textpdf/hbshape.h"

namespace tarvelo {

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
    // each character one glyph advancing by the font's symbol widths, or
    // shaped when it needs it (wantsShaper), and with the characters
    // attached so that they can be copied out. Returns the width of s.
    double place(double x, double y, std::u32string_view s);
    // The width of s in font f, in thousandths of the font size, as place
    // would draw it.
    double symbols(const fontSource& f, std::u32string_view s) { return shapes_.symbols(f, s); }
    outcome<> close();

private:
    // One recorded call; a text's characters are at [at, at + n) of its
    // batch's text, and their glyphs at the same place of its glyphs.
    // A shaped text's characters are at [at, at + n) of shapedText, its
    // glyphs and their clusters at [glyphAt, glyphAt + glyphN) of
    // shapedGlyphs and glyphCluster.
    struct drawOp {
        enum { page, font, text, shaped } kind;
        const fontSource* f = nullptr;
        double size = 0;
        size_t at = 0, n = 0;
        bool plain = true;  // every glyph names its own character
        size_t glyphAt = 0, glyphN = 0;
    };
    // What the layout recorded since the last page began, glyphs already
    // placed in points, so that the drawing thread only hands them to cairo.
    struct batch {
        std::vector<drawOp> ops;
        std::u32string text;
        std::vector<cairo_glyph_t> glyphs;
        std::u32string shapedText;
        std::vector<cairo_glyph_t> shapedGlyphs;
        std::vector<uint32_t> glyphCluster;  // the index in its text of the first character a glyph stands for

        // Empties it, keeping the storage.
        void clear() {
            ops.clear();
            text.clear();
            glyphs.clear();
            shapedText.clear();
            shapedGlyphs.clear();
            glyphCluster.clear();
        }
    };

    static cairo_status_t write(void* self, const unsigned char* data, unsigned int n);
    // Passes the current batch to the drawing thread, waiting while it is
    // far behind.
    void hand();
    // The drawing thread: draws the batches until the last is handed over.
    void drawAll();
    void draw(const batch& b);
    // The failure of the file or of cairo, if any; on the thread that draws.
    std::optional<error> drawFailure() const;
    // Makes the drawing thread's failure visible to err().
    void noteFailure();
    void showPage();
    void selectFont(const fontSource& f, double size);
    // Adds a recorded text to what goes to cairo in one call; runs of text
    // in one font are drawn together, whatever lines they are on.
    void showText(const drawOp& op);
    void flushText();
    // Draws a shaped text on its own, with its clusters: its words whole
    // when left to right, without the spaces between them.
    void showShaped(const drawOp& op);
    // Records s shaped, from pen position x on baseline y (points); its
    // width in thousandths of the font size.
    double placeShaped(double x, double y, std::u32string_view s);
    // Lets the drawing thread finish, with or without what is still
    // recorded, and waits for it.
    void stopDrawing(bool drawRest);

    batch recording_;
    // The font that use() last chose, on the layout's side.
    const fontSource* placing_ = nullptr;
    double placingSize_ = 0;
    // The words shaped so far, for measuring and placing alike.
    shapeCache shapes_;

    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::deque<batch> queue_;
    // Drawn batches, emptied, whose storage the layout records into again.
    std::vector<batch> spare_;
    bool last_ = false;
    std::optional<error> failure_;
    std::atomic<bool> failed_{false};

    // Used on the drawing thread only while it runs.
    std::optional<fileWriter> out_;
    std::optional<error> streamErr_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    std::map<std::string, cairo_scaled_font_t*> used_;
    const fontSource* font_ = nullptr;
    double size_ = 0;
    int pages_ = 0;
    // The batch being drawn (only read while it is), and the run of its
    // glyphs (and characters) since the last flush: consecutive texts lie
    // side by side in it.
    const batch* drawing_ = nullptr;
    size_t runAt_ = 0, runN_ = 0;
    // Every glyph of the run names its own character, so the text and
    // clusters need not go with them.
    bool plain_ = true;
    // The characters in UTF-8 and their clusters, when they must go along.
    std::string utf8_;
    std::vector<cairo_text_cluster_t> clusters_;
    // The glyphs of a shaped text that go to cairo with them.
    std::vector<cairo_glyph_t> shown_;

    std::thread drawer_;  // last: started once everything above is set up
};

// Whether the writer can take this font: a throw-away document measures and
// draws "a" in it at 10 points and embeds it. Runs in a child process, so a
// crash inside the writer is a refusal rather than our end.
bool writerAccepts(const std::string& font);

} // namespace tarvelo
