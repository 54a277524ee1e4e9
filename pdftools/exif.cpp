#include "pdftools/exif.h"

#include <cstring>

namespace tarvelo {

int exifOrientation(const uint8_t* p, size_t n) {
    if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) p += 6, n -= 6;
    if (n < 8) return 1;
    bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) return 1;
    auto u16 = [&](size_t at) { return little ? uint32_t(p[at] | p[at + 1] << 8) : uint32_t(p[at] << 8 | p[at + 1]); };
    auto u32 = [&](size_t at) {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    size_t ifd = u32(4);
    if (ifd > n - 2) return 1;
    size_t count = u16(ifd);
    for (size_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= n; ++i) {
        size_t at = ifd + 2 + 12 * i;
        if (u16(at) != 0x0112) continue;
        uint32_t v = u16(at + 8);
        return v >= 1 && v <= 8 ? int(v) : 1;
    }
    return 1;
}

} // namespace tarvelo
