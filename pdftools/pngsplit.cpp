// PNGs that can't go into the PDF as they are (alpha channel, tRNS
// transparency, interlacing) are split here into a colour plane and an
// alpha plane: the usual alpha-channel PNG without unfiltering its rows,
// the rest decoded once through libpng, row by row where the layout
// allows.
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "base/mappedfile.h"
#include "pdftools/flaterows.h"
#include "pdftools/pngerror.h"
#include "pdftools/pngfile.h"

namespace tarvelo {

namespace {

uint32_t sample(const uint8_t* row, size_t i, int depth) {
    if (depth == 16) return uint32_t(row[2 * i]) << 8 | row[2 * i + 1];
    if (depth == 8) return row[i];
    size_t bit = i * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// Splits pixels of cb colour bytes then ab alpha bytes into the two rows.
// The sizes are fixed so that each pixel is a few moves, not a call.
template <size_t cb, size_t ab>
void splitPixels(const uint8_t* row, size_t width, uint8_t* color, uint8_t* alpha) {
    for (size_t x = 0; x < width; ++x, row += cb + ab) {
        for (size_t k = 0; k < cb; ++k) color[x * cb + k] = row[k];
        for (size_t k = 0; k < ab; ++k) alpha[x * ab + k] = row[cb + k];
    }
}

using pixelSplit = void (*)(const uint8_t*, size_t, uint8_t*, uint8_t*);

// For an alpha channel of 8 or 16 bits, gray or RGB.
pixelSplit splitFor(int channels, int depth) {
    if (channels == 2) return depth == 16 ? splitPixels<2, 2> : splitPixels<1, 1>;
    return depth == 16 ? splitPixels<6, 2> : splitPixels<3, 1>;
}

bool allOpaque(const uint8_t* alpha, size_t n) {
    return std::all_of(alpha, alpha + n, [](uint8_t a) { return a == 0xff; });
}

struct splitter {
    const pngInfo& info;
    png_color_16 key{};     // the transparent colour of gray/RGB tRNS
    std::vector<uint8_t> paletteAlpha;
    bool alphaChannel;
    bool keyed;
    size_t colorBytes;
    std::vector<uint8_t> colorRow, alphaRow;
    std::optional<flateRows> color, alpha;
    bool opaque = true;

    splitter(const pngInfo& i, png_structp png, png_infop pinfo)
        : info(i), alphaChannel(i.colorType & PNG_COLOR_MASK_ALPHA), keyed(i.hasTRNS && !alphaChannel) {
        int colorChannels = alphaChannel ? i.channels - 1 : i.channels;
        colorBytes = (size_t(i.width) * colorChannels * i.depth + 7) / 8;
        color.emplace(colorBytes, std::max(1, colorChannels * i.depth / 8), i.height);
        colorRow.resize(colorBytes);
        if (keyed) {
            png_bytep trans = nullptr;
            int n = 0;
            png_color_16p values = nullptr;
            png_get_tRNS(png, pinfo, &trans, &n, &values);
            if (values) key = *values;
            if (i.colorType == PNG_COLOR_TYPE_PALETTE) paletteAlpha.assign(trans, trans + n);
        }
        if (alphaChannel || keyed) {
            int bytes = alphaChannel ? i.depth / 8 : 1;
            alphaRow.resize(size_t(i.width) * bytes);
            alpha.emplace(alphaRow.size(), bytes, i.height);
        }
    }

    int alphaDepth() const { return alphaChannel ? info.depth : 8; }

    void add(const uint8_t* row) {
        if (alphaChannel) {
            splitFor(info.channels, info.depth)(row, info.width, colorRow.data(), alphaRow.data());
            opaque = opaque && allOpaque(alphaRow.data(), alphaRow.size());
            color->add(colorRow.data());
            alpha->add(alphaRow.data());
            return;
        }
        color->add(row);
        if (!keyed) return;
        for (size_t x = 0; x < info.width; ++x) {
            uint8_t a = 255;
            if (info.colorType == PNG_COLOR_TYPE_PALETTE) {
                uint32_t idx = sample(row, x, info.depth);
                if (idx < paletteAlpha.size()) a = paletteAlpha[idx];
            } else if (info.colorType == PNG_COLOR_TYPE_GRAY) {
                if (sample(row, x, info.depth) == key.gray) a = 0;
            } else if (sample(row, 3 * x, info.depth) == key.red && sample(row, 3 * x + 1, info.depth) == key.green &&
                       sample(row, 3 * x + 2, info.depth) == key.blue) {
                a = 0;
            }
            alphaRow[x] = a;
            if (a != 255) opaque = false;
        }
        alpha->add(alphaRow.data());
    }
};

// Holds no C++ objects of its own: libpng leaves by longjmp.
bool readRows(pngReader& r, splitter* s, std::vector<uint8_t>* image, std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    size_t rowBytes = png_get_rowbytes(r.png, r.info);
    if (s->info.interlaced) {
        // Passes fill rows in place, so the whole image is held once.
        png_set_interlace_handling(r.png);
        png_read_update_info(r.png, r.info);
        image->resize(rowBytes * s->info.height);
        rows->resize(s->info.height);
        for (uint32_t y = 0; y < s->info.height; ++y) (*rows)[y] = image->data() + rowBytes * y;
        png_read_image(r.png, rows->data());
        for (uint32_t y = 0; y < s->info.height; ++y) s->add((*rows)[y]);
    } else {
        image->resize(rowBytes);
        for (uint32_t y = 0; y < s->info.height; ++y) {
            png_read_row(r.png, image->data(), nullptr);
            s->add(image->data());
        }
    }
    png_read_end(r.png, nullptr);
    return true;
}

outcome<> savePlane(const std::string& path, flateRows& rows) {
    auto packed = rows.finish();
    return saveWorkFile(path, {{reinterpret_cast<const char*>(packed->getBuffer()), packed->getSize()}});
}

// Writes the planes, the alpha plane only when some pixel is not opaque.
// It goes first, the smaller: the colour plane is then compressed with only
// itself in memory.
outcome<pngPlanes> savePlanes(pngPlanes out, flateRows& color, std::optional<flateRows>& alpha, bool opaque,
                              const std::string& colorPath, const std::string& alphaPath) {
    out.alpha = alpha && !opaque;
    if (out.alpha)
        if (auto ok = savePlane(alphaPath, *alpha); !ok) return fail(ok.error());
    alpha.reset();
    if (auto ok = savePlane(colorPath, color); !ok) {
        if (out.alpha) std::remove(alphaPath.c_str());
        return fail(ok.error());
    }
    return out;
}

uint32_t bigEndian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

// Whether the file's bytes begin with the header info was read from, for
// an alpha channel of 8 or 16 bits without interlacing.
bool splitsFiltered(std::string_view png, const pngInfo& info) {
    if (png.size() < 29 || png.compare(12, 4, "IHDR") != 0) return false;
    return bigEndian(png.data() + 16) == info.width && bigEndian(png.data() + 20) == info.height &&
           uint8_t(png[24]) == info.depth && uint8_t(png[25]) == info.colorType && png[28] == 0 &&
           !info.interlaced && (info.depth == 8 || info.depth == 16) && (info.colorType & PNG_COLOR_MASK_ALPHA);
}

struct decompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

using rowBytes = std::vector<uint8_t, uninitialised<uint8_t>>;

// The image data inflated whole, each row its filter byte and its filtered
// bytes; empty unless it inflates to exactly size bytes.
rowBytes inflateWhole(std::string_view png, size_t size) {
    std::vector<std::string_view> parts;
    if (!eachIDAT(png, [&](std::string_view part) { parts.push_back(part); })) return {};
    std::string_view data = parts.size() == 1 ? parts[0] : std::string_view();
    rowBytes joined;
    if (parts.size() > 1) {
        size_t total = 0;
        for (auto part : parts) total += part.size();
        joined.resize(total);
        size_t at = 0;
        for (auto part : parts) at += part.copy(reinterpret_cast<char*>(joined.data()) + at, part.size());
        data = {reinterpret_cast<const char*>(joined.data()), joined.size()};
    }
    std::unique_ptr<libdeflate_decompressor, decompressorFree> d(libdeflate_alloc_decompressor());
    if (!d) throw std::bad_alloc();
    rowBytes rows(size);
    if (libdeflate_zlib_decompress(d.get(), data.data(), data.size(), rows.data(), size, nullptr) != LIBDEFLATE_SUCCESS)
        return {};
    return rows;
}

// Past this many bytes of rows, the way through libpng a row at a time:
// inflating the image whole holds its samples twice.
constexpr size_t inflatedMost = size_t(256) << 20;

// At libdeflate's level 2 the colour plane, filtered as the PNG's encoder
// chose, comes out smaller than zlib's default level makes it, in under
// half the time of level 5. The alpha plane, nearly always close to
// constant, is a few percent of it at level 1; higher levels would cost as
// much again for a fraction of a percent of the whole.
constexpr int colorLevel = 2;
constexpr int alphaLevel = 1;

// An alpha-channel PNG split without unfiltering its rows. PNG's filters
// predict each byte from the same byte of the pixels left, above and above
// left, so a filtered row's colour bytes are the colour plane's row under
// the same filter, and its alpha bytes the alpha plane's. Only the alpha
// samples are unfiltered, to see whether the image is opaque, and only
// until a pixel shows it isn't. An encoder that filtered no row left the
// samples as they are, and they are filtered here. Empty when the data
// isn't what the header promises: libpng then reads it and says what is
// wrong.
std::optional<outcome<pngPlanes>> splitFiltered(std::string_view png, const pngInfo& info,
                                                const std::string& colorPath, const std::string& alphaPath) {
    const size_t width = info.width, height = info.height;
    const size_t ab = size_t(info.depth) / 8, cb = size_t(info.channels - 1) * ab;
    const size_t stride = 1 + width * (cb + ab);
    if (stride * height > inflatedMost) return std::nullopt;
    flateRows color(width * cb, cb, height, colorLevel);
    std::optional<flateRows> alpha;
    alpha.emplace(width * ab, ab, height, alphaLevel);
    bool opaque = true;
    {
        const rowBytes rows = inflateWhole(png, stride * height);
        if (rows.empty()) return std::nullopt;
        bool unfiltered = true;
        for (size_t y = 0; y < height; ++y) {
            if (rows[y * stride] > 4) return std::nullopt;
            unfiltered = unfiltered && rows[y * stride] == 0;
        }
        const pixelSplit split = splitFor(info.channels, info.depth);
        std::vector<uint8_t> colorRow(unfiltered ? width * cb : 0), prev(width * ab, 0), cur(width * ab);
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* row = rows.data() + y * stride;
            if (unfiltered) {
                split(row + 1, width, colorRow.data(), cur.data());
                color.add(colorRow.data());
                alpha->add(cur.data());
                opaque = opaque && allOpaque(cur.data(), cur.size());
                continue;
            }
            uint8_t* c = color.addFiltered();
            uint8_t* a = alpha->addFiltered();
            c[0] = a[0] = row[0];
            split(row + 1, width, c + 1, a + 1);
            if (!opaque) continue;
            unfilterRow(row[0], a + 1, prev.data(), cur.data(), cur.size(), ab);
            opaque = allOpaque(cur.data(), cur.size());
            prev.swap(cur);
        }
    }
    return savePlanes({info.channels - 1, info.depth, false, info.depth}, color, alpha, opaque, colorPath, alphaPath);
}

} // namespace

outcome<pngPlanes> splitPNG(const std::string& path, const pngInfo& want, const std::string& colorPath,
                            const std::string& alphaPath) {
    if (auto file = mappedFile::open(path); file && splitsFiltered(file->bytes(), want))
        if (auto split = splitFiltered(file->bytes(), want, colorPath, alphaPath)) return *split;
    pngReader r;
    pngInfo info;
    if (!r.open(path) || !readPNGHeader(r, &info)) return fail(std::string(r.msg.text));
    if (info.width != want.width || info.height != want.height) return fail("the PNG file changed while it was read");
    splitter s(info, r.png, r.info);
    std::vector<uint8_t> image;
    std::vector<png_bytep> rows;
    if (!readRows(r, &s, &image, &rows)) return fail(std::string(r.msg.text));
    pngPlanes out{info.channels - (s.alphaChannel ? 1 : 0), info.depth, false, s.alphaDepth()};
    return savePlanes(out, *s.color, s.alpha, s.opaque, colorPath, alphaPath);
}

} // namespace tarvelo
