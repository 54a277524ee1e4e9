/*
 * Cuts a single font out of a collection and looks up table tags, reading big-endian numbers
 * straight from the bytes. The be32, be16 and put32 helpers check no bounds, so callers compare
 * sizes before using them.
 */
#include "textpdf/ttc.h"

#include <cstdint>

namespace tarvelo {

namespace {

uint32_t be32(std::string_view d, size_t at) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(d[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

uint16_t be16(std::string_view d, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) << 8 | static_cast<unsigned char>(d[at + 1]));
}

void put32(std::string& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

} // namespace

outcome<std::string> extractTTC(std::string_view ttc, uint32_t index) {
    if (ttc.size() < 16) return fail("bad font collection");
    // The offset entry for index ends here: for index 2 it is bytes 20 to 23, so 24 are needed. 64
    // bits keep a huge index from wrapping.
    uint64_t need = 16 + 4 * uint64_t(index);
    if (index >= be32(ttc, 8) || ttc.size() < need) return fail("font index out of range");
    uint64_t off = be32(ttc, 12 + 4 * size_t(index));
    if (ttc.size() < off + 12) return fail("bad font offset");
    uint16_t n = be16(ttc, off + 4);
    // A directory that runs past the data can't be copied from.
    if (ttc.size() < off + 12 + 16 * uint64_t(n)) return fail("bad table directory");
    std::string out(ttc.substr(off, 12));
    // Room for the whole directory comes first, so tables append after it while its records are
    // filled in. With two tables it ends at 44; a 10-byte table there ends at 54 and the next
    // starts at 56.
    out.resize(12 + 16 * size_t(n));
    for (size_t i = 0; i < n; ++i) {
        size_t rec = off + 12 + 16 * i;
        uint64_t o = be32(ttc, rec + 8), l = be32(ttc, rec + 12);
        if (o + l > ttc.size()) return fail("bad table");
        while (out.size() % 4) out.push_back('\0');
        size_t dst = 12 + 16 * i;
        out.replace(dst, 8, ttc.substr(rec, 8));
        put32(out, dst + 8, static_cast<uint32_t>(out.size()));
        put32(out, dst + 12, static_cast<uint32_t>(l));
        out.append(ttc.substr(o, l));
    }
    return out;
}

bool hasTable(std::string_view font, std::string_view tag) {
    if (font.size() < 12) return false;
    uint16_t n = be16(font, 4);
    for (size_t i = 0; i < n; ++i) {
        size_t rec = 12 + 16 * i;
        if (rec + 16 > font.size()) return false;
        if (font.substr(rec, 4) == tag) return true;
    }
    return false;
}

} // namespace tarvelo
