/*
 * Turns a candidate name into a shared font entry that conversions look characters up in. The
 * entry is found or created under cacheLock and filled once outside it: bytes are read, checked
 * for TrueType tables, opened with FreeType, tried by the PDF writer and reduced to plain metric
 * tables. A failure at any of these steps leaves the entry in place with its reason in missing and
 * ok still false. Lookups then use the tables alone and answer 0 or false for such an entry.
 */
#include "textpdf/fontcache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <cairo-ft.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/embedded.h"
#include "base/readfile.h"
#include "textpdf/ttc.h"
#include "textpdf/writer.h"

namespace tarvelo {

namespace {

// Each font loads once, outside the cache lock: the writer trial takes a
// while, and conversions needing other fonts must not wait for it. Those
// needing the same font wait on its flag alone, and for no longer than the
// trial's time bound (trialAccepts), past which the font counts as refused.
struct cacheEntry {
    fontSource font;
    std::once_flag once;
};

std::mutex cacheLock;
// Entries sit behind pointers and are not erased, so the references loadFont hands out stay valid
// while the map grows.
std::unordered_map<std::string, std::unique_ptr<cacheEntry>> cache;

// FreeType wants faces made and freed on one library one at a time.
std::mutex libraryLock;
FT_Library library = nullptr;

outcome<std::string> readCandidate(const std::string& candidate) {
    const std::string builtin = "builtin:";
    if (candidate.starts_with(builtin)) {
        auto file = embeddedFile("fonts/" + candidate.substr(builtin.size()));
        if (!file) return fail("open " + candidate + ": no such embedded file");
        return std::string(*file);
    }
    return readFile(candidate);
}

std::string ftMessage(FT_Error e) {
    const char* s = FT_Error_String(e);
    return s ? std::string("freetype: ") + s : "freetype error " + std::to_string(e);
}

// Reads the character map and advance widths that layout needs, so that
// later lookups never touch the FreeType face again.
void readMetrics(fontSource& f) {
    FT_Face face = f.face;
    // One slot for each of the 65536 values lets glyph() index by c without a bounds check.
    f.bmpGlyphs.assign(0x10000, 0);
    f.shared.assign(static_cast<size_t>(face->num_glyphs), false);
    std::vector<bool> seen(f.shared.size());
    FT_UInt g = 0;
    // FreeType sets g to 0 after the last mapped character, which ends the loop.
    for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g)) {
        if (g < seen.size()) {
            // If U+0020 and U+00A0 both map to glyph 3, the first sets seen[3] and the second
            // shared[3], so soleGlyph(3) is false.
            if (seen[g]) f.shared[g] = true;
            seen[g] = true;
        }
        if (c <= 0xFFFF)
            f.bmpGlyphs[c] = static_cast<uint16_t>(g);
        else
            f.astral.emplace_back(static_cast<char32_t>(c), g);
    }
    // glyph() searches this list by bisection, which needs it in character order.
    std::sort(f.astral.begin(), f.astral.end());
    // With 2048 units per em, an advance of 1024 units becomes 500 thousandths.
    double scale = 1000.0 / (face->units_per_EM ? face->units_per_EM : 1000);
    f.advances.resize(static_cast<size_t>(face->num_glyphs));
    for (FT_Long i = 0; i < face->num_glyphs; ++i) {
        FT_Fixed adv = 0;
        if (FT_Get_Advance(face, static_cast<FT_UInt>(i), FT_LOAD_NO_SCALE, &adv) == 0)
            f.advances[static_cast<size_t>(i)] = scale * double(adv);
    }
}

void load(fontSource& f) {
    auto bytes = readCandidate(f.path);
    if (!bytes) {
        f.missing = bytes.error().text();
        return;
    }
    std::string data = std::move(*bytes);
    if (data.size() >= 4 && data.compare(0, 4, "ttcf") == 0) {
        auto single = extractTTC(data, 0);
        if (!single) {
            f.missing = single.error().text();
            return;
        }
        data = std::move(*single);
    }
    if (!hasTable(data, "glyf") || !hasTable(data, "loca")) {
        f.missing = "not a TrueType-outline font";
        return;
    }
    // FreeType reads a memory face from the caller's buffer without copying it, so the bytes must
    // be in their final place before the face is opened and stay unchanged while it lives.
    f.data = std::move(data);
    FT_Face face = nullptr;
    {
        std::lock_guard hold(libraryLock);
        FT_Error e = library ? 0 : FT_Init_FreeType(&library);
        if (!e)
            e = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(f.data.data()),
                                   static_cast<FT_Long>(f.data.size()), 0, &face);
        if (e) {
            f.data.clear();
            f.missing = ftMessage(e);
            return;
        }
    }
    // The trial runs without libraryLock, so other fonts can be opened meanwhile.
    if (!writerAccepts(f.data)) {
        {
            // The face goes first because it still points into f.data.
            std::lock_guard hold(libraryLock);
            FT_Done_Face(face);
        }
        f.data.clear();
        f.missing = "font not supported by the PDF writer";
        return;
    }
    f.face = face;
    readMetrics(f);
    f.cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    f.loaded = f.ok = true;
}

} // namespace

const fontSource& loadFont(const std::string& candidate) {
    cacheEntry* entry;
    {
        std::lock_guard hold(cacheLock);
        auto& slot = cache[candidate];
        if (!slot) {
            slot = std::make_unique<cacheEntry>();
            // The lookup above has already inserted the slot, so the first candidate sees size 1
            // and becomes "f0".
            slot->font.name = "f" + std::to_string(cache.size() - 1);
            slot->font.path = candidate;
        }
        entry = slot.get();
    }
    // Returning from call_once also makes the finished entry visible to this thread, so it is read
    // without a lock afterwards.
    std::call_once(entry->once, [entry] { load(entry->font); });
    return entry->font;
}

uint32_t fontSource::glyph(char32_t c) const {
    // A refused font has an empty bmpGlyphs, so this test must come before the indexing.
    if (!ok) return 0;
    if (c <= 0xFFFF) return bmpGlyphs[c];
    // Glyph 0 sorts lowest, so the search lands on c's own pair if there is one.
    auto it = std::lower_bound(astral.begin(), astral.end(), std::pair<char32_t, uint32_t>(c, 0));
    return it != astral.end() && it->first == c ? it->second : 0;
}

bool fontSource::has(char32_t c) const { return glyph(c) != 0; }

double fontSource::advance(uint32_t g) const { return g < advances.size() ? advances[g] : 0; }

bool fontSource::soleGlyph(uint32_t g) const { return g != 0 && g < shared.size() && !shared[g]; }

} // namespace tarvelo
