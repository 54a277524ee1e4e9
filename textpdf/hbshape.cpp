#include "textpdf/hbshape.h"

#include <hb.h>
#include <unicode/uchar.h>

#include <map>
#include <memory>
#include <mutex>

namespace tarvelo {

namespace {

// The scripts that need shaping, as the print-engine route tells them.
bool complexScript(char32_t c) { return (c >= 0x0900 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF); }

bool isMark(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK; }

// A HarfBuzz font for each cache entry, made once and shared by every
// conversion (HarfBuzz fonts may be used from many threads at once); like
// the entries, kept for the life of the process.
hb_font_t* hbFont(const fontSource& f) {
    static std::mutex mu;
    static std::map<const fontSource*, hb_font_t*> fonts;
    std::lock_guard lock(mu);
    hb_font_t*& font = fonts[&f];
    if (!font) {
        hb_blob_t* blob = hb_blob_create(f.data.data(), static_cast<unsigned>(f.data.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        font = hb_font_create(face);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    return font;
}

// Words longer than this are shaped each time: they seldom come back.
constexpr size_t longestKept = 64;
// Glyphs the cache holds at most (32 bytes each); it starts again empty
// when a text of ever new words fills it.
constexpr size_t glyphsKept = 256 * 1024;

// The end of the word or run of spaces that begins at i in s.
size_t wordEnd(std::u32string_view s, size_t i) {
    const bool space = s[i] == U' ';
    while (++i < s.size() && (s[i] == U' ') == space) {
    }
    return i;
}

struct bufferFree {
    void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

} // namespace

bool wantsShaper(std::u32string_view s) {
    for (char32_t c : s)
        if (c >= 0x0300 && (complexScript(c) || isMark(c))) return true;
    return false;
}

std::vector<shapedGlyph> shapeRun(const fontSource& f, std::u32string_view s) {
    thread_local std::unique_ptr<hb_buffer_t, bufferFree> buffer(hb_buffer_create());
    hb_buffer_t* b = buffer.get();
    hb_buffer_reset(b);
    hb_buffer_add_utf32(b, reinterpret_cast<const uint32_t*>(s.data()), static_cast<int>(s.size()), 0,
                        static_cast<int>(s.size()));
    hb_buffer_guess_segment_properties(b);
    // The run is in visual order already: HarfBuzz turns a right-to-left
    // script's run around, a letter and its marks at a time, to shape it,
    // and hands the glyphs back left to right.
    hb_buffer_set_direction(b, HB_DIRECTION_LTR);
    hb_font_t* font = hbFont(f);
    hb_shape(font, b, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
    int xScale = 0, yScale = 0;
    hb_font_get_scale(font, &xScale, &yScale);
    const double kx = 1000.0 / (xScale ? xScale : 1000), ky = 1000.0 / (yScale ? yScale : 1000);
    std::vector<shapedGlyph> out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        out.push_back({info[i].codepoint, pos[i].x_advance * kx, pos[i].x_offset * kx, pos[i].y_offset * ky,
                       info[i].cluster});
    return out;
}

const std::vector<shapedGlyph>& shapeCache::word(const fontSource& f, std::u32string_view w) {
    if (w.size() > longestKept) {
        long_ = shapeRun(f, w);
        return long_;
    }
    words& known = fonts_[&f];
    if (auto it = known.find(w); it != known.end()) return it->second;
    if (glyphs_ > glyphsKept) {
        for (auto& [font, cached] : fonts_) cached.clear();
        glyphs_ = 0;
    }
    auto& glyphs = known.emplace(std::u32string(w), shapeRun(f, w)).first->second;
    glyphs_ += glyphs.size() + 1;
    return glyphs;
}

const std::vector<shapedGlyph>& shapeCache::shape(const fontSource& f, std::u32string_view s) {
    run_.clear();
    for (size_t i = 0, e; i < s.size(); i = e) {
        e = wordEnd(s, i);
        for (shapedGlyph g : word(f, s.substr(i, e - i))) {
            g.cluster += static_cast<uint32_t>(i);
            run_.push_back(g);
        }
    }
    return run_;
}

double shapeCache::symbols(const fontSource& f, std::u32string_view s) {
    double symbols = 0;
    if (wantsShaper(s)) {
        for (const shapedGlyph& g : shape(f, s)) symbols += g.advance;
    } else {
        for (char32_t c : s) symbols += f.advance(f.glyph(c));
    }
    return symbols;
}

} // namespace tarvelo
