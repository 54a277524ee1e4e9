#include "textpdf/hbshape.h"

#include <hb.h>
#include <unicode/uchar.h>

#include <map>
#include <memory>
#include <mutex>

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

double symbolsOf(const fontSource& f, std::u32string_view s) {
    double symbols = 0;
    if (wantsShaper(s)) {
        for (const shapedGlyph& g : shapeRun(f, s)) symbols += g.advance;
    } else {
        for (char32_t c : s) symbols += f.advance(f.glyph(c));
    }
    return symbols;
}
