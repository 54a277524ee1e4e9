// BMP, read here in full. The decoders on offer each leave out part of
// the format (stb_image: RLE, alpha bit fields, embedded JPEG/PNG), and the
// complete ones come inside whole imaging suites; the format itself is
// small: every header version (core, info, V2 to V5), 1 to 32 bits per
// pixel, RLE4 and RLE8, bit fields with or without alpha, rows bottom-up
// or top-down. A BMP that holds a whole JPEG or PNG file is handed on as
// that file by bmpEmbedded.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/mappedfile.h"
#include "pdftools/decoders.h"

namespace tarvelo {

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
    resolution res;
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
        if (size >= 32) h.res = perMetre(int32_t(le(b, 38, 4)), int32_t(le(b, 42, 4)));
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

// The palette as 256 RGB triples: entries the file leaves out are black.
std::string paletteOf(const bmpHeader& h, std::string_view b) {
    std::string rgb(256 * 3, '\0');
    for (size_t i = 0; i < h.paletteCount; ++i) {
        size_t at = h.paletteAt + i * h.paletteEntry;
        if (at + 3 > b.size() || at + 3 > h.offset) break;
        rgb[3 * i] = b[at + 2], rgb[3 * i + 1] = b[at + 1], rgb[3 * i + 2] = b[at];
    }
    return rgb;
}

using rowSink = std::function<outcome<>(const uint8_t* color, const uint8_t* alpha)>;

// Rows stored whole, each turned into palette indices or RGB, with alpha
// where bit fields carry it.
outcome<> readRows(const bmpHeader& h, std::string_view b, const rowSink& row) {
    const size_t stride = (size_t(h.width) * h.bpp + 31) / 32 * 4;
    const bool indexed = h.bpp <= 8;
    std::vector<uint8_t> color(size_t(h.width) * (indexed ? 1 : 3)), alpha(h.width, 255);
    const uint32_t alphaMask = h.masks[3];
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* in = reinterpret_cast<const uint8_t*>(b.data()) + h.offset + y * stride;
        uint8_t* c = color.data();
        if (h.bpp == 8) {
            std::copy(in, in + h.width, c);
        } else if (indexed) {
            for (uint32_t x = 0; x < h.width; ++x) {
                size_t bit = size_t(x) * h.bpp;
                c[x] = (in[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
            }
        } else if (h.bpp == 24) {
            for (uint32_t x = 0; x < h.width; ++x, in += 3, c += 3) c[0] = in[2], c[1] = in[1], c[2] = in[0];
        } else {
            for (uint32_t x = 0; x < h.width; ++x, c += 3) {
                uint32_t v = h.bpp == 16 ? uint32_t(in[2 * x] | in[2 * x + 1] << 8)
                                         : uint32_t(in[4 * x] | in[4 * x + 1] << 8 | in[4 * x + 2] << 16 |
                                                    uint32_t(in[4 * x + 3]) << 24);
                c[0] = channel(v, h.masks[0]), c[1] = channel(v, h.masks[1]), c[2] = channel(v, h.masks[2]);
                if (alphaMask) alpha[x] = channel(v, alphaMask);
            }
        }
        if (auto ok = row(color.data(), alpha.data()); !ok) return ok;
    }
    return {};
}

// Run-length data: runs, literal stretches padded to 16 bits, line ends,
// jumps. The codes only ever move on through the rows as stored, so each
// row is handed on as soon as the codes leave it, and a run is one fill.
// Pixels the data skips stay transparent, as viewers show them.
outcome<> readRuns(const bmpHeader& h, std::string_view b, const rowSink& row) {
    const error cut("the BMP data ends early");
    const bool four = h.compression == biRLE4;
    const uint32_t w = h.width;
    std::vector<uint8_t> color(w), alpha(w);
    size_t at = h.offset;
    uint32_t x = 0, y = 0;
    auto left = [&](size_t n) { return at <= b.size() && b.size() - at >= n; };
    auto byte = [&]() { return uint8_t(b[at++]); };
    // The pixels of this row that fall inside the picture from x on.
    auto inside = [&](uint32_t n) { return x < w ? std::min(n, w - x) : 0; };
    auto next = [&]() -> outcome<> {
        auto ok = row(color.data(), alpha.data());
        std::fill(color.begin(), color.end(), 0);
        std::fill(alpha.begin(), alpha.end(), 0);
        ++y;
        return ok;
    };
    while (y < h.height) {
        if (!left(2)) return fail(cut);
        uint32_t n = byte(), v = byte();
        if (n > 0) {
            uint32_t m = inside(n);
            if (four)
                for (uint32_t i = 0; i < m; ++i) color[x + i] = i % 2 ? v & 15 : v >> 4;
            else
                std::fill_n(color.begin() + x, m, uint8_t(v));
            std::fill_n(alpha.begin() + x, m, 255);
            x = std::min(x + n, w);
        } else if (v == 0) {
            if (auto ok = next(); !ok) return ok;
            x = 0;
        } else if (v == 1) {
            while (y < h.height)
                if (auto ok = next(); !ok) return ok;
        } else if (v == 2) {
            if (!left(2)) return fail(cut);
            uint32_t dx = byte(), dy = byte();
            for (uint32_t i = 0; i < dy && y < h.height; ++i)
                if (auto ok = next(); !ok) return ok;
            x = std::min(x + dx, w);
        } else {
            size_t bytes = four ? (v + 1) / 2 : v;
            if (!left(bytes + bytes % 2)) return fail(cut);
            uint32_t m = inside(v);
            for (uint32_t i = 0; i < m; ++i) {
                uint8_t c = uint8_t(b[at + (four ? i / 2 : i)]);
                color[x + i] = four ? (i % 2 ? c & 15 : c >> 4) : c;
            }
            std::fill_n(alpha.begin() + x, m, 255);
            x = std::min(x + v, w);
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

outcome<> readBMPRows(const std::string& path, const std::function<outcome<>(const bmpLayout&)>& start,
                      const rowSink& row) {
    auto file = mappedFile::open(path);
    if (!file) return fail(file.error());
    std::string_view b = file->bytes();
    auto h = parse(std::string(b.substr(0, 256)));
    if (!h || h->compression == biJPEG || h->compression == biPNG) return fail("the BMP header can't be read");
    const bool runs = h->compression == biRLE8 || h->compression == biRLE4;
    const size_t stride = (size_t(h->width) * h->bpp + 31) / 32 * 4;
    if (!runs && (h->offset > b.size() || (b.size() - h->offset) / stride < h->height))
        return fail("the BMP data ends early");
    bmpLayout layout{h->width, h->height, h->topDown, h->bpp <= 8 ? paletteOf(*h, b) : std::string(),
                     runs || h->masks[3] != 0, h->res};
    if (auto ok = start(layout); !ok) return ok;
    return runs ? readRuns(*h, b, row) : readRows(*h, b, row);
}

} // namespace tarvelo
