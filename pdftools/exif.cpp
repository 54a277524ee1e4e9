#include "pdftools/exif.h"

#include <cstring>

namespace tarvelo {

namespace {

// The first directory of a TIFF-structured block; valid is false when the
// block is malformed.
struct ifd {
    const uint8_t* p = nullptr;
    size_t n = 0;
    bool little = false;
    size_t at = 0;
    bool valid = false;

    ifd(const uint8_t* data, size_t size) : p(data), n(size) {
        if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) p += 6, n -= 6;
        if (n < 8) return;
        little = p[0] == 'I' && p[1] == 'I';
        if (!little && !(p[0] == 'M' && p[1] == 'M')) return;
        at = u32(4);
        valid = at <= n - 2;
    }
    uint32_t u16(size_t i) const { return little ? uint32_t(p[i] | p[i + 1] << 8) : uint32_t(p[i] << 8 | p[i + 1]); }
    uint32_t u32(size_t i) const { return little ? u16(i) | u16(i + 2) << 16 : u16(i) << 16 | u16(i + 2); }

    // Where the entry of tag lies, or 0 when there is none.
    size_t entry(uint32_t tag) const {
        if (!valid) return 0;
        size_t count = u16(at);
        for (size_t i = 0; i < count && at + 2 + 12 * (i + 1) <= n; ++i)
            if (u16(at + 2 + 12 * i) == tag) return at + 2 + 12 * i;
        return 0;
    }
    // A RATIONAL tag's value; 0 when absent, malformed or over nothing.
    double rational(uint32_t tag) const {
        size_t e = entry(tag);
        if (e == 0 || u16(e + 2) != 5) return 0;
        size_t v = u32(e + 8);
        if (v > n || n - v < 8 || u32(v + 4) == 0) return 0;
        return double(u32(v)) / double(u32(v + 4));
    }
};

} // namespace

int exifOrientation(const uint8_t* data, size_t size) {
    ifd d(data, size);
    size_t e = d.entry(0x0112);
    if (e == 0) return 1;
    uint32_t v = d.u16(e + 8);
    return v >= 1 && v <= 8 ? int(v) : 1;
}

resolution exifResolution(const uint8_t* data, size_t size) {
    ifd d(data, size);
    size_t unit = d.entry(0x0128);
    uint32_t u = unit ? d.u16(unit + 8) : 2;
    double x = d.rational(0x011A), y = d.rational(0x011B);
    if (u == 2) return perInch(x, y);
    if (u == 3) return perCentimetre(x, y);
    return {};
}

} // namespace tarvelo
