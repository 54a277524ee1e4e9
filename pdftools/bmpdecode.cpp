// BMP, read here in full. The decoders on offer each leave out part of
// the format (stb_image: RLE, alpha bit fields, embedded JPEG/PNG), and the
// complete ones come inside whole imaging suites; the format itself is
// small: every header version (core, info, V2 to V5), 1 to 32 bits per
// pixel, RLE4 and RLE8, bit fields with or without alpha, rows bottom-up
// or top-down. A BMP that holds a whole JPEG or PNG file is handed on as
// that file by bmpEmbedded.
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "base/readfile.h"
#include "pdftools/decoders.h"

namespace {

enum : uint32_t { biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitfields = 3, biJPEG = 4, biPNG = 5, biAlphaBitfields = 6 };

uint32_t le(const std::string& b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

struct bmpHeader {
    uint32_t offset = 0;  // of the pixel data
    uint32_t width = 0, height = 0;
    bool topDown = false;
    uint32_t bpp = 0, compression = biRGB;
    uint32_t dataSize = 0;  // as the header states it, 0 when unstated
    uint32_t masks[4] = {};  // red, green, blue, alpha
    size_t paletteAt = 0, paletteEntry = 4, paletteCount = 0;
};

// Parses the headers at the start of b; nullopt for anything that is not
// a BMP of a layout read here.
std::optional<bmpHeader> parse(const std::string& b) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    bmpHeader h;
    h.offset = le(b, 10, 4);
    uint32_t size = le(b, 14, 4);
    int64_t height;
    uint32_t planes, colorsUsed = 0;
    if (size == 12) {
        h.width = le(b, 18, 2), height = le(b, 20, 2), planes = le(b, 22, 2), h.bpp = le(b, 24, 2);
        h.paletteEntry = 3;
    } else if (size >= 16 && size <= 124 && b.size() >= 14 + size) {
        h.width = le(b, 18, 4), height = int32_t(le(b, 22, 4)), planes = le(b, 26, 2), h.bpp = le(b, 28, 2);
        if (size >= 20) h.compression = le(b, 30, 4);
        if (size >= 24) h.dataSize = le(b, 34, 4);
        if (size >= 36) colorsUsed = le(b, 46, 4);
        // OS/2's 64-byte header gives 3 and 4 other meanings (Huffman, RLE24).
        if (size == 64 && (h.compression == 3 || h.compression == 4)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    h.topDown = height < 0;
    h.height = uint32_t(height < 0 ? -height : height);
    if (planes != 1 || h.width == 0 || h.height == 0 || h.compression > biAlphaBitfields) return std::nullopt;
    h.paletteAt = 14 + size;
    if (h.compression == biBitfields || h.compression == biAlphaBitfields) {
        int n = h.compression == biAlphaBitfields ? 4 : 3;
        // Info headers keep the masks after themselves, V2 and later inside,
        // at the same place either way.
        const size_t at = 54;
        if (size == 40) h.paletteAt += 4 * n;
        if (b.size() < at + 4 * n) return std::nullopt;
        for (int i = 0; i < n; ++i) h.masks[i] = le(b, at + 4 * i, 4);
        if (size >= 56 && n == 3) h.masks[3] = le(b, 66, 4);
    } else if (h.bpp == 16) {
        h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    } else if (h.bpp == 32) {
        h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
    }
    bool known = false;
    switch (h.compression) {
    case biRGB: known = h.bpp == 1 || h.bpp == 2 || h.bpp == 4 || h.bpp == 8 || h.bpp == 16 || h.bpp == 24 || h.bpp == 32; break;
    case biRLE8: known = h.bpp == 8; break;
    case biRLE4: known = h.bpp == 4; break;
    case biBitfields:
    case biAlphaBitfields: known = (h.bpp == 16 || h.bpp == 32) && h.masks[0] && h.masks[1] && h.masks[2]; break;
    default: known = true;  // JPEG or PNG inside
    }
    if (!known) return std::nullopt;
    if (h.bpp <= 8) {
        size_t most = size_t(1) << h.bpp;
        h.paletteCount = colorsUsed && colorsUsed < most ? colorsUsed : most;
    }
    return h;
}

std::optional<bmpHeader> readHeader(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string head(256, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    return parse(head);
}

// One channel of a bit-field pixel, scaled to 8 bits.
uint8_t channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    uint64_t top = mask >> shift;
    return uint8_t(((v & mask) >> shift) * 255 / top);
}

class pixelSink {
public:
    pixelSink(const bmpHeader& h, const std::string& b, rgbaImage& img) : h_(h), img_(img) {
        for (size_t i = 0; i < h.paletteCount; ++i) {
            size_t at = h.paletteAt + i * h.paletteEntry;
            if (at + 3 > b.size() || at + 3 > h.offset) break;
            palette_.push_back({uint8_t(b[at + 2]), uint8_t(b[at + 1]), uint8_t(b[at]), 255});
        }
    }
    // Stored row y (counted as the file stores them) at column x.
    void index(uint32_t x, uint32_t y, uint32_t i) {
        if (x >= img_.width || y >= img_.height) return;
        static const std::array<uint8_t, 4> black{0, 0, 0, 255};
        const auto& c = i < palette_.size() ? palette_[i] : black;
        std::copy(c.begin(), c.end(), at(x, y));
    }
    void rgba(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }

private:
    uint8_t* at(uint32_t x, uint32_t y) { return img_.at(x, h_.topDown ? y : img_.height - 1 - y); }
    const bmpHeader& h_;
    rgbaImage& img_;
    std::vector<std::array<uint8_t, 4>> palette_;
};

outcome<> readRows(const bmpHeader& h, const std::string& b, pixelSink& out) {
    size_t stride = (size_t(h.width) * h.bpp + 31) / 32 * 4;
    if (h.offset > b.size() || (b.size() - h.offset) / stride < h.height) return fail("the BMP data ends early");
    bool alpha = h.masks[3] != 0;
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(b.data()) + h.offset + y * stride;
        for (uint32_t x = 0; x < h.width; ++x) {
            if (h.bpp <= 8) {
                size_t bit = size_t(x) * h.bpp;
                out.index(x, y, (row[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1));
            } else if (h.bpp == 24) {
                const uint8_t* p = row + 3 * x;
                out.rgba(x, y, p[2], p[1], p[0], 255);
            } else {
                uint32_t v = h.bpp == 16 ? uint32_t(row[2 * x] | row[2 * x + 1] << 8)
                                         : uint32_t(row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 |
                                                    uint32_t(row[4 * x + 3]) << 24);
                out.rgba(x, y, channel(v, h.masks[0]), channel(v, h.masks[1]), channel(v, h.masks[2]),
                         alpha ? channel(v, h.masks[3]) : 255);
            }
        }
    }
    return {};
}

// Run-length data: runs, literal stretches padded to 16 bits, line ends,
// jumps. Pixels the data skips stay transparent, as viewers show them.
outcome<> readRuns(const bmpHeader& h, const std::string& b, pixelSink& out) {
    const error cut("the BMP data ends early");
    bool four = h.compression == biRLE4;
    size_t at = h.offset;
    uint32_t x = 0, y = 0;
    auto left = [&](size_t n) { return at <= b.size() && b.size() - at >= n; };
    auto byte = [&]() { return uint8_t(b[at++]); };
    while (y < h.height) {
        if (!left(2)) return fail(cut);
        uint32_t n = byte(), v = byte();
        if (n > 0) {
            for (uint32_t i = 0; i < n; ++i, ++x) out.index(x, y, four ? (i % 2 ? v & 15 : v >> 4) : v);
        } else if (v == 0) {
            x = 0, ++y;
        } else if (v == 1) {
            return {};
        } else if (v == 2) {
            if (!left(2)) return fail(cut);
            x += byte(), y += byte();
        } else {
            size_t bytes = four ? (v + 1) / 2 : v;
            if (!left(bytes + bytes % 2)) return fail(cut);
            for (uint32_t i = 0; i < v; ++i, ++x) {
                uint8_t c = uint8_t(b[at + (four ? i / 2 : i)]);
                out.index(x, y, four ? (i % 2 ? c & 15 : c >> 4) : c);
            }
            at += bytes + bytes % 2;
        }
    }
    return {};
}

} // namespace

std::optional<imageSize> bmpSize(const std::string& path) {
    auto h = readHeader(path);
    if (!h) return std::nullopt;
    return imageSize{h->width, h->height};
}

std::optional<embeddedImage> bmpEmbedded(const std::string& path) {
    auto h = readHeader(path);
    if (!h || (h->compression != biJPEG && h->compression != biPNG)) return std::nullopt;
    return embeddedImage{h->offset, h->dataSize};
}

outcome<rgbaImage> decodeBMP(const std::string& path) {
    auto whole = readFile(path);
    if (!whole) return fail(whole.error());
    auto h = parse(*whole);
    if (!h) return fail("the BMP header can't be read");
    rgbaImage img(h->width, h->height);
    pixelSink out(*h, *whole, img);
    auto read = h->compression == biRLE8 || h->compression == biRLE4 ? readRuns(*h, *whole, out)
                                                                      : readRows(*h, *whole, out);
    if (!read) return fail(read.error());
    return img;
}
