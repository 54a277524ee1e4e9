// TIFF through libtiff: each directory is a page, read through libtiff's
// RGBA interface, which premultiplies alpha, so it is divided out again.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "pdftools/decoders.h"

namespace {

// libtiff's messages for one handle, kept instead of printed.
struct tiffLog {
    std::string first;
};

int onTIFFError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* log = static_cast<tiffLog*>(user);
    if (log->first.empty()) {
        char buf[256];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        log->first = buf;
    }
    return 1;
}

int onTIFFWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct tiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using tiffFile = std::unique_ptr<TIFF, tiffCloser>;

tiffFile openTIFF(const std::string& path, tiffLog* log) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onTIFFError, log);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onTIFFWarning, log);
    tiffFile t(TIFFOpenExt(path.c_str(), "r", opts));
    TIFFOpenOptionsFree(opts);
    return t;
}

std::optional<imageSize> sizeOf(TIFF* t) {
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
        return std::nullopt;
    return imageSize{w, h};
}

} // namespace

std::optional<imageSize> tiffSize(const std::string& path) {
    tiffLog log;
    auto t = openTIFF(path, &log);
    if (!t) return std::nullopt;
    return sizeOf(t.get());
}

outcome<std::vector<imageSize>> tiffPageSizes(const std::string& path) {
    tiffLog log;
    auto t = openTIFF(path, &log);
    std::vector<imageSize> pages;
    for (bool more = bool(t); more; more = TIFFReadDirectory(t.get())) {
        auto size = sizeOf(t.get());
        if (!size) break;
        pages.push_back(*size);
    }
    if (pages.empty() || !log.first.empty())
        return fail(log.first.empty() ? "the TIFF header can't be read" : log.first);
    return pages;
}

outcome<rgbaImage> decodeTIFF(const std::string& path, uint32_t page) {
    tiffLog log;
    auto t = openTIFF(path, &log);
    auto size = t && TIFFSetDirectory(t.get(), page) ? sizeOf(t.get()) : std::nullopt;
    if (!size) return fail(log.first.empty() ? "the TIFF header can't be read" : log.first);
    char why[1024] = "";
    if (!TIFFRGBAImageOK(t.get(), why)) return fail(std::string(why));
    rgbaImage img(size->width, size->height);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_ORIENTATION, &orientation);
    if (orientation >= 1 && orientation <= 8) img.orientation = orientation;
    // Each uint32 is R, G, B, A from the low byte up: RGBA bytes in memory
    // on this little-endian platform. Asking for the file's own orientation
    // gives the rows as stored; turning them is left to the page, which
    // does it for every format alike.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    auto* raster = reinterpret_cast<uint32_t*>(img.pixels.data());
    bool read = TIFFReadRGBAImageOriented(t.get(), size->width, size->height, raster, img.orientation, 1);
    // libtiff reports bad code words and cut-off strips as errors yet may
    // carry on with the rows it could not decode left blank.
    if (!read || !log.first.empty())
        return fail(log.first.empty() ? "the TIFF image data can't be read" : log.first);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        uint8_t* p = img.pixels.data() + i;
        unsigned a = p[3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
    return img;
}
