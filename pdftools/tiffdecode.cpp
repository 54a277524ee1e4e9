// TIFF through libtiff: each directory is a page. Plain 8-bit gray and RGB
// pages are read row by row as stored; the rest through libtiff's RGBA
// interface, which premultiplies alpha, so it is divided out again.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "pdftools/decoders.h"

namespace tarvelo {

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

// Rows as stored: asking for the file's own orientation keeps libtiff
// from flipping them, and the page turns them as for every format.
outcome<> readRGBA(TIFF* t, rgbaImage& img) {
    char why[1024] = "";
    if (!TIFFRGBAImageOK(t, why)) return fail(std::string(why));
    // Each uint32 is R, G, B, A from the low byte up: RGBA bytes in memory
    // on this little-endian platform.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    auto* raster = reinterpret_cast<uint32_t*>(img.pixels.data());
    if (!TIFFReadRGBAImageOriented(t, img.width, img.height, raster, img.orientation, 1))
        return fail("the TIFF image data can't be read");
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        uint8_t* p = img.pixels.data() + i;
        unsigned a = p[3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
    return {};
}

// libtiff's RGBA interface takes CMYK at 8 bits only; 16-bit CMYK in
// strips, as ImageMagick and prepress tools write it, is read here.
bool deepCMYK(TIFF* t) {
    uint16_t photometric = 0, bits = 0, samples = 0, planar = 0, inks = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
    return photometric == PHOTOMETRIC_SEPARATED && bits == 16 && samples >= 4 && planar == PLANARCONFIG_CONTIG &&
           inks == INKSET_CMYK && !TIFFIsTiled(t);
}

// The same plain conversion libtiff applies to 8-bit CMYK.
outcome<> readDeepCMYK(TIFF* t, rgbaImage& img) {
    uint16_t samples = 4;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    std::vector<uint16_t> line(size_t(TIFFScanlineSize64(t) + 1) / 2);
    if (line.size() < size_t(img.width) * samples) return fail("the TIFF image data can't be read");
    for (uint32_t y = 0; y < img.height; ++y) {
        if (TIFFReadScanline(t, line.data(), y, 0) < 0) return fail("the TIFF image data can't be read");
        for (uint32_t x = 0; x < img.width; ++x) {
            const uint16_t* s = line.data() + size_t(x) * samples;
            unsigned k = 255 - (s[3] >> 8);
            uint8_t* p = img.at(x, y);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t((255 - (s[c] >> 8)) * k / 255);
            p[3] = 255;
        }
    }
    return {};
}

// Samples per pixel of a page whose decoded strips are its rows as they
// should be seen: 8-bit unsigned gray or RGB, pixel by pixel, in strips of
// a scheme this libtiff decodes. 0 for any other page.
int plainChannels(TIFF* t) {
    uint16_t photometric = 0, bits = 0, samples = 0, planar = 0, format = 0, compression = 0;
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) || TIFFIsTiled(t)) return 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    if (bits != 8 || planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || compression == COMPRESSION_OJPEG ||
        !TIFFIsCODECConfigured(compression))
        return 0;
    if (samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)) return 1;
    if (samples == 3 && photometric == PHOTOMETRIC_RGB) return 3;
    return 0;
}

// The size and orientation a page records, read with its directory made
// current; the failure carries libtiff's first message. A page past the
// pixel limit is refused here, before any of its data is touched.
struct pageInfo {
    imageSize size;
    int orientation = 1;
    resolution res;
};

// XResolution and YResolution in their ResolutionUnit, inches unless it
// says centimetres; none where the unit is none (an aspect ratio only).
resolution resolutionOf(TIFF* t) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(t, TIFFTAG_YRESOLUTION, &y)) return {};
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH) return perInch(x, y);
    if (unit == RESUNIT_CENTIMETER) return perCentimetre(x, y);
    return {};
}

// TIFFSetDirectory walks the chain from the first directory on every call,
// which over every page of a file costs the square of their number; a
// handle that stands before the page steps on to it instead.
bool seek(TIFF* t, uint32_t page) {
    tdir_t at = TIFFCurrentDirectory(t);
    if (at > page) return TIFFSetDirectory(t, tdir_t(page));
    for (; at < page; ++at)
        if (!TIFFReadDirectory(t)) return false;
    return true;
}

outcome<pageInfo> pageAt(TIFF* t, uint32_t page, const tiffLog& log) {
    auto size = seek(t, page) ? sizeOf(t) : std::nullopt;
    if (!size) return fail(log.first.empty() ? "the TIFF header can't be read" : log.first);
    if (tooManyPixels(*size)) return fail("the TIFF page has more than 200 megapixels");
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    return pageInfo{*size, orientation >= 1 && orientation <= 8 ? int(orientation) : 1, resolutionOf(t)};
}

outcome<std::optional<tiffRows>> readPageRows(TIFF* t, uint32_t page, const tiffLog& log,
                                              const std::function<outcome<>(const tiffRows&)>& start,
                                              const std::function<outcome<>(const uint8_t*)>& row) {
    auto p = pageAt(t, page, log);
    if (!p) return fail(p.error());
    int channels = plainChannels(t);
    if (channels == 0) return std::nullopt;
    tiffRows layout{p->size.width, p->size.height, channels, p->orientation, p->res};
    const size_t rowBytes = size_t(layout.width) * size_t(channels);
    uint32_t perStrip = layout.height;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &perStrip);
    perStrip = std::clamp<uint32_t>(perStrip, 1, layout.height);
    std::vector<uint8_t> strip(size_t(perStrip) * rowBytes);
    uint16_t photometric = 0;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
    if (auto ok = start(layout); !ok) return fail(ok.error());
    for (uint32_t y = 0; y < layout.height; y += perStrip) {
        const uint32_t rows = std::min(perStrip, layout.height - y);
        const tmsize_t want = tmsize_t(rows * rowBytes);
        // libtiff may report a bad strip and still hand back its bytes.
        if (TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y, 0), strip.data(), want) != want || !log.first.empty())
            return fail(log.first.empty() ? "the TIFF image data can't be read" : log.first);
        if (inverted)
            for (size_t i = 0; i < size_t(want); ++i) strip[i] = uint8_t(255 - strip[i]);
        for (uint32_t r = 0; r < rows; ++r)
            if (auto ok = row(strip.data() + r * rowBytes); !ok) return fail(ok.error());
    }
    return layout;
}

outcome<rgbaImage> decodePage(TIFF* t, uint32_t page, const tiffLog& log) {
    auto p = pageAt(t, page, log);
    if (!p) return fail(p.error());
    rgbaImage img(p->size.width, p->size.height);
    img.orientation = p->orientation;
    img.res = p->res;
    auto read = deepCMYK(t) ? readDeepCMYK(t, img) : readRGBA(t, img);
    // libtiff reports bad code words and cut-off strips as errors yet may
    // carry on with the rows it could not decode left blank.
    if (!read) return fail(log.first.empty() ? read.error() : error(log.first));
    if (!log.first.empty()) return fail(log.first);
    return img;
}

} // namespace

std::optional<imageSize> tiffSize(const std::string& path) {
    tiffLog log;
    auto t = openTIFF(path, &log);
    if (!t) return std::nullopt;
    return sizeOf(t.get());
}

outcome<std::vector<imageSize>> tiffPageSizes(const std::string& path, size_t most) {
    tiffLog log;
    auto t = openTIFF(path, &log);
    std::vector<imageSize> pages;
    for (bool more = bool(t); more && pages.size() < most; more = TIFFReadDirectory(t.get())) {
        auto size = sizeOf(t.get());
        if (!size) break;
        pages.push_back(*size);
    }
    if (pages.empty() || !log.first.empty())
        return fail(log.first.empty() ? "the TIFF header can't be read" : log.first);
    return pages;
}

// An open handle with the log its messages go to.
struct tiffReader::handle {
    tiffLog log;
    tiffFile t;
};

tiffReader::tiffReader(std::string path) : path_(std::move(path)) {}
tiffReader::~tiffReader() = default;

// The idle handle that stands nearest before page, so that it has the
// fewest directories to step over.
outcome<std::unique_ptr<tiffReader::handle>> tiffReader::borrow(uint32_t page) {
    std::unique_ptr<handle> h;
    {
        std::lock_guard lock(m_);
        auto best = idle_.end();
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            tdir_t at = TIFFCurrentDirectory((*it)->t.get());
            if (at <= page && (best == idle_.end() || at > TIFFCurrentDirectory((*best)->t.get()))) best = it;
        }
        if (best == idle_.end() && !idle_.empty()) best = idle_.begin();
        if (best != idle_.end()) h = std::move(*best), idle_.erase(best);
    }
    if (!h) {
        h = std::make_unique<handle>();
        h->t = openTIFF(path_, &h->log);
        if (!h->t) return fail(h->log.first.empty() ? "the TIFF header can't be read" : h->log.first);
    }
    h->log.first.clear();
    return h;
}

void tiffReader::giveBack(std::unique_ptr<handle> h) {
    std::lock_guard lock(m_);
    idle_.push_back(std::move(h));
}

// A handle that met an error may be in any state, so only one that
// succeeded goes back.
outcome<std::optional<tiffRows>> tiffReader::readRows(uint32_t page,
                                                      const std::function<outcome<>(const tiffRows&)>& start,
                                                      const std::function<outcome<>(const uint8_t*)>& row) {
    auto h = borrow(page);
    if (!h) return fail(h.error());
    auto read = readPageRows((*h)->t.get(), page, (*h)->log, start, row);
    if (read) giveBack(std::move(*h));
    return read;
}

outcome<rgbaImage> tiffReader::decode(uint32_t page) {
    auto h = borrow(page);
    if (!h) return fail(h.error());
    auto img = decodePage((*h)->t.get(), page, (*h)->log);
    if (img) giveBack(std::move(*h));
    return img;
}

} // namespace tarvelo
