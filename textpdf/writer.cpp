#include "textpdf/writer.h"

#include <cairo-pdf.h>

#include <algorithm>

#include "base/text.h"
#include "base/units.h"
#include "textpdf/bidi.h"
#include "textpdf/shape.h"

namespace tarvelo {

namespace {

// Pages the layout may run ahead of the drawing.
constexpr size_t maxQueued = 4;

// Whether cairo, given glyph g of font f without its text, names it c in
// the text it embeds: it looks the glyph's character up in the font's
// character map, which gives c when no other character shares the glyph.
// Only below U+0800, where that search stays short.
bool namesItself(const fontSource& f, char32_t c, uint32_t g) { return c < 0x800 && f.soleGlyph(g); }

// What a drawn character says when copied out: an Arabic presentation form
// the letters it was shaped from, so that the text can be searched for
// as it was typed. A lam-alef's two letters go turned around, like the
// right-to-left text around them, which readers turn back.
void appendCopied(std::string& out, char32_t c) {
    std::u32string_view letters = arabicLetters(c);
    if (letters.empty()) return appendUTF8(out, c);
    for (auto it = letters.rbegin(); it != letters.rend(); ++it) appendUTF8(out, *it);
}

} // namespace

pdfWriter::pdfWriter(const std::string& path, const std::string& title, const std::string& creator) {
    auto file = fileWriter::create(path);
    if (!file) streamErr_ = file.error();
    else out_.emplace(std::move(*file));
    surface_ = cairo_pdf_surface_create_for_stream(&pdfWriter::write, this, a4Width, a4Height);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, creator.c_str());
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    // Unhinted metrics, so glyphs sit where the symbol widths put them.
    options_ = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    noteFailure();
    drawer_ = std::thread([this] { drawAll(); });
}

pdfWriter::~pdfWriter() {
    stopDrawing(false);
    for (auto& [name, sf] : used_) cairo_scaled_font_destroy(sf);
    cairo_font_options_destroy(options_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

cairo_status_t pdfWriter::write(void* self, const unsigned char* data, unsigned int n) {
    auto* w = static_cast<pdfWriter*>(self);
    if (w->streamErr_) return CAIRO_STATUS_WRITE_ERROR;
    if (auto r = w->out_->write(reinterpret_cast<const char*>(data), n); !r) {
        w->streamErr_ = r.error();
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

std::optional<error> pdfWriter::err() const {
    if (!failed_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mu_);
    return failure_;
}

std::optional<error> pdfWriter::drawFailure() const {
    if (streamErr_) return streamErr_;
    if (cairo_status_t s = cairo_status(cr_)) return error(std::string("pdf writer: ") + cairo_status_to_string(s));
    return std::nullopt;
}

void pdfWriter::noteFailure() {
    if (failed_.load(std::memory_order_relaxed)) return;
    auto e = drawFailure();
    if (!e) return;
    std::lock_guard lock(mu_);
    failure_ = std::move(e);
    failed_.store(true, std::memory_order_release);
}

void pdfWriter::addPage() {
    if (err()) return;
    if (!recording_.ops.empty()) hand();
    recording_.ops.push_back({drawOp::page});
}

void pdfWriter::use(const fontSource& f, double size) {
    if (err()) return;
    recording_.ops.push_back({drawOp::font, &f, size});
    placing_ = &f;
    placingSize_ = size;
}

double pdfWriter::place(double x, double y, std::u32string_view s) {
    if (err() || s.empty() || !placing_) return 0;
    if (wantsShaper(s)) return symbolsToMM(placeShaped(x * pointsPerMM, y * pointsPerMM, s), placingSize_);
    drawOp op{drawOp::text, nullptr, 0, recording_.text.size(), s.size()};
    const fontSource& f = *placing_;
    double pen = x * pointsPerMM, base = y * pointsPerMM, symbols = 0;
    for (char32_t c : s) {
        uint32_t g = f.glyph(c);
        recording_.glyphs.push_back({g, pen, base});
        op.plain = op.plain && namesItself(f, c, g);
        double advance = f.advance(g);
        symbols += advance;
        pen += advance * placingSize_ / 1000.0;
    }
    recording_.ops.push_back(op);
    recording_.text.append(s);
    return symbolsToMM(symbols, placingSize_);
}

double pdfWriter::placeShaped(double x, double y, std::u32string_view s) {
    drawOp op{drawOp::shaped, nullptr, 0, recording_.shapedText.size(), s.size()};
    op.glyphAt = recording_.shapedGlyphs.size();
    const double k = placingSize_ / 1000.0;
    double symbols = 0;
    for (const shapedGlyph& g : shapes_.shape(*placing_, s)) {
        // Offsets go up from the baseline; the page's y goes down.
        recording_.shapedGlyphs.push_back({g.glyph, x + (symbols + g.dx) * k, y - g.dy * k});
        recording_.glyphCluster.push_back(g.cluster);
        symbols += g.advance;
    }
    op.glyphN = recording_.shapedGlyphs.size() - op.glyphAt;
    recording_.ops.push_back(op);
    recording_.shapedText.append(s);
    return symbols;
}

void pdfWriter::hand() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return queue_.size() < maxQueued; });
    queue_.push_back(std::move(recording_));
    if (spare_.empty()) {
        recording_ = batch();
    } else {
        recording_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

void pdfWriter::drawAll() {
    for (;;) {
        batch b;
        {
            std::unique_lock lock(mu_);
            changed_.wait(lock, [&] { return !queue_.empty() || last_; });
            if (queue_.empty()) return;
            b = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        try {
            draw(b);
        } catch (const std::exception& e) {
            // Ends the drawing like any writer failure; nothing may escape the thread.
            if (!streamErr_) streamErr_ = error(std::string("pdf writer: ") + e.what());
            noteFailure();
        }
        b.clear();
        std::lock_guard lock(mu_);
        if (spare_.size() < maxQueued) spare_.push_back(std::move(b));
    }
}

void pdfWriter::draw(const batch& b) {
    // A run never reaches across batches; one cut short by a throw is dropped.
    drawing_ = &b;
    runN_ = 0;
    plain_ = true;
    for (const drawOp& op : b.ops) {
        if (drawFailure()) break;
        switch (op.kind) {
        case drawOp::page: showPage(); break;
        case drawOp::font: selectFont(*op.f, op.size); break;
        case drawOp::text: showText(op); break;
        case drawOp::shaped: showShaped(op); break;
        }
    }
    flushText();
    noteFailure();
}

void pdfWriter::stopDrawing(bool drawRest) {
    if (!drawer_.joinable()) return;
    {
        std::lock_guard lock(mu_);
        if (drawRest && !recording_.ops.empty()) queue_.push_back(std::move(recording_));
        last_ = true;
    }
    changed_.notify_all();
    drawer_.join();
}

void pdfWriter::showPage() {
    flushText();
    if (pages_ > 0) cairo_show_page(cr_);
    ++pages_;
}

void pdfWriter::selectFont(const fontSource& f, double size) {
    if (font_ == &f && size_ == size) return;
    flushText();
    auto [it, fresh] = used_.try_emplace(f.name, nullptr);
    if (fresh) {
        cairo_matrix_t scale, identity;
        cairo_matrix_init_scale(&scale, size, size);
        cairo_matrix_init_identity(&identity);
        it->second = cairo_scaled_font_create(f.cairoFace, &scale, &identity, options_);
    }
    cairo_set_scaled_font(cr_, it->second);
    font_ = &f;
    size_ = size;
}

void pdfWriter::showText(const drawOp& op) {
    if (runN_ == 0) runAt_ = op.at;
    runN_ += op.n;
    plain_ = plain_ && op.plain;
}

void pdfWriter::flushText() {
    if (runN_ == 0) return;
    const cairo_glyph_t* glyphs = drawing_->glyphs.data() + runAt_;
    const int n = static_cast<int>(runN_);
    // Text that the glyphs name on their own is left out: cairo takes a
    // quarter longer over glyphs that come with their text.
    if (plain_) {
        cairo_show_glyphs(cr_, glyphs, n);
    } else {
        for (char32_t c : std::u32string_view(drawing_->text).substr(runAt_, runN_)) {
            size_t before = utf8_.size();
            appendCopied(utf8_, c);
            clusters_.push_back({static_cast<int>(utf8_.size() - before), 1});
        }
        cairo_show_text_glyphs(cr_, utf8_.data(), static_cast<int>(utf8_.size()), glyphs, n, clusters_.data(),
                               static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t(0));
        utf8_.clear();
        clusters_.clear();
    }
    runN_ = 0;
    plain_ = true;
}

void pdfWriter::showShaped(const drawOp& op) {
    flushText();
    const std::u32string_view text = std::u32string_view(drawing_->shapedText).substr(op.at, op.n);
    const cairo_glyph_t* glyphs = drawing_->shapedGlyphs.data() + op.glyphAt;
    const uint32_t* cluster = drawing_->glyphCluster.data() + op.glyphAt;
    // Right-to-left text lies in visual order, which readers turn around to
    // copy it out; so each cluster's characters (a letter and its marks) go
    // with it turned around too, and come out in their logical order.
    const bool rtl = std::any_of(text.begin(), text.end(), inRTLRange);
    auto addCluster = [&](size_t from, size_t to, size_t firstGlyph, size_t glyphN) {
        size_t before = utf8_.size();
        for (size_t i = from; i < to; ++i) appendCopied(utf8_, text[rtl ? to - 1 - (i - from) : i]);
        clusters_.push_back({static_cast<int>(utf8_.size() - before), static_cast<int>(glyphN)});
        shown_.insert(shown_.end(), glyphs + firstGlyph, glyphs + firstGlyph + glyphN);
    };
    // The shaper's clusters: glyphs with one cluster value stand for the
    // characters up to the next value, given left to right with rising
    // values. Should they ever come otherwise, the whole text is one
    // cluster, which still copies out whole.
    bool rising = op.glyphN > 0 && cluster[0] == 0;
    for (size_t g = 1; g < op.glyphN && rising; ++g) rising = cluster[g] >= cluster[g - 1];
    auto clusterEnd = [&](size_t g) {
        size_t e = g;
        while (e < op.glyphN && cluster[e] == cluster[g]) ++e;
        return e;
    };
    auto textEnd = [&](size_t e) { return e < op.glyphN ? cluster[e] : op.n; };
    // A space on its own: one character and one glyph, with no mark on it.
    auto gap = [&](size_t g) {
        return text[cluster[g]] == U' ' && clusterEnd(g) == g + 1 && textEnd(g + 1) == cluster[g] + 1;
    };
    if (!rising) {
        addCluster(0, op.n, 0, op.glyphN);
    } else if (rtl) {
        for (size_t g = 0, e; g < op.glyphN; g = e) {
            e = clusterEnd(g);
            addCluster(cluster[g], textEnd(e), g, e - g);
        }
    } else {
        // Left to right, a word goes to cairo as one cluster, so that it
        // marks the word's text once rather than each of its clusters. One
        // whose glyphs each stand for the character at their place (a
        // cluster of one character and one glyph, or the font's own glyph
        // for it, as a vowel sign after its consonant) goes a character at
        // a time, which the glyphs name on their own. A space is left out,
        // glyph and character: the gap before the next word stands for
        // it, which spares a change to the subset holding the space at
        // every word.
        for (size_t g = 0; g < op.glyphN;) {
            if (gap(g)) {
                ++g;
                continue;
            }
            size_t w = g;
            bool single = true;
            while (w < op.glyphN && !gap(w)) {
                size_t e = clusterEnd(w);
                const bool alone = e - w == 1 && textEnd(e) - cluster[w] == 1 && cluster[w] - cluster[g] == w - g;
                for (size_t k = w; k < e && single; ++k) {
                    const size_t c = cluster[g] + (k - g);
                    single = alone || (c < op.n && glyphs[k].index == font_->glyph(text[c]));
                }
                w = e;
            }
            single = single && textEnd(w) - cluster[g] == w - g;
            if (single) {
                for (size_t k = g; k < w; ++k) addCluster(cluster[g] + (k - g), cluster[g] + (k - g) + 1, k, 1);
            } else {
                addCluster(cluster[g], textEnd(w), g, w - g);
            }
            g = w;
        }
    }
    cairo_show_text_glyphs(cr_, utf8_.data(), static_cast<int>(utf8_.size()), shown_.data(),
                           static_cast<int>(shown_.size()), clusters_.data(), static_cast<int>(clusters_.size()),
                           cairo_text_cluster_flags_t(0));
    utf8_.clear();
    clusters_.clear();
    shown_.clear();
}

outcome<> pdfWriter::close() {
    stopDrawing(true);
    // cairo leaves out a last page with nothing drawn on it; every page the
    // layout added is part of the document, so end it here explicitly.
    if (!drawFailure() && pages_ > 0) cairo_show_page(cr_);
    cairo_surface_finish(surface_);
    if (auto e = drawFailure()) return fail(*e);
    if (cairo_status_t s = cairo_surface_status(surface_))
        return fail(std::string("pdf writer: ") + cairo_status_to_string(s));
    return out_->commit();
}

} // namespace tarvelo
