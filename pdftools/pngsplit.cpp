// PNGs that can't go into the PDF as they are (alpha channel, tRNS
// transparency, interlacing) are decoded once here, row by row where the
// layout allows, into a colour plane and an alpha plane.
#include <png.h>

#include <cstdio>
#include <optional>
#include <vector>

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

// Splits pixels of cb colour bytes then ab alpha bytes into the two rows;
// whether every pixel is fully opaque. The sizes are fixed so that each
// pixel is a few moves, not a call.
template <size_t cb, size_t ab>
bool splitPixels(const uint8_t* row, size_t width, uint8_t* color, uint8_t* alpha) {
    bool opaque = true;
    for (size_t x = 0; x < width; ++x, row += cb + ab) {
        for (size_t k = 0; k < cb; ++k) color[x * cb + k] = row[k];
        for (size_t k = 0; k < ab; ++k) {
            alpha[x * ab + k] = row[cb + k];
            opaque &= row[cb + k] == 0xff;
        }
    }
    return opaque;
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
            auto split = info.channels == 2 ? (info.depth == 16 ? splitPixels<2, 2> : splitPixels<1, 1>)
                                            : (info.depth == 16 ? splitPixels<6, 2> : splitPixels<3, 1>);
            if (!split(row, info.width, colorRow.data(), alphaRow.data())) opaque = false;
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

} // namespace

outcome<pngPlanes> splitPNG(const std::string& path, const pngInfo& want, const std::string& colorPath,
                            const std::string& alphaPath) {
    pngReader r;
    pngInfo info;
    if (!r.open(path) || !readPNGHeader(r, &info)) return fail(std::string(r.msg.text));
    if (info.width != want.width || info.height != want.height) return fail("the PNG file changed while it was read");
    splitter s(info, r.png, r.info);
    std::vector<uint8_t> image;
    std::vector<png_bytep> rows;
    if (!readRows(r, &s, &image, &rows)) return fail(std::string(r.msg.text));
    pngPlanes out;
    out.colorChannels = info.channels - (s.alphaChannel ? 1 : 0);
    out.depth = info.depth;
    // The alpha plane, the smaller, goes first: the colour plane is then
    // compressed with only itself in memory.
    if (s.alpha && !s.opaque) {
        if (auto ok = savePlane(alphaPath, *s.alpha); !ok) return fail(ok.error());
        out.alpha = true;
        out.alphaDepth = s.alphaDepth();
    }
    s.alpha.reset();
    if (auto ok = savePlane(colorPath, *s.color); !ok) {
        if (out.alpha) std::remove(alphaPath.c_str());
        return fail(ok.error());
    }
    return out;
}

} // namespace tarvelo
