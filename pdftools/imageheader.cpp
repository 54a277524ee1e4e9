/*
 * Works in two steps: readImageHeader() matches the first bytes against known signatures through
 * sniffImage(), then sizeOf() passes the path to that format's own reader for the size. The file's
 * name plays no part in the choice.
 */
#include "pdftools/imageheader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pdftools/decoders.h"
#include "pdftools/jpegfile.h"
#include "pdftools/pngfile.h"

namespace tarvelo {

std::optional<imageFormat> sniffImage(const unsigned char* b, size_t n) {
    // Compares only when enough bytes are present, so short input simply doesn't match. strlen
    // would stop at a zero byte, which is why the TIFF signatures are compared over a fixed 4
    // bytes instead.
    auto starts = [&](const char* magic, size_t at = 0) {
        size_t len = std::strlen(magic);
        return n >= at + len && std::memcmp(b + at, magic, len) == 0;
    };
    if (starts("\xFF\xD8\xFF")) return imageFormat::jpeg;
    if (starts("\x89PNG\r\n\x1A\n")) return imageFormat::png;
    if (starts("GIF87a") || starts("GIF89a")) return imageFormat::gif;
    if (starts("BM")) return imageFormat::bmp;
    // Classic TIFF and BigTIFF, in either byte order.
    for (const char* magic : {"II*\0", "II+\0", "MM\0*", "MM\0+"})
        if (n >= 4 && std::memcmp(b, magic, 4) == 0) return imageFormat::tiff;
    // RIFF is a general container; the name at bytes 8 to 11 tells WebP apart and is the reason
    // for reading 12.
    if (starts("RIFF") && starts("WEBP", 8)) return imageFormat::webp;
    return std::nullopt;
}

const char* formatName(imageFormat f) {
    switch (f) {
    case imageFormat::jpeg: return "JPEG";
    case imageFormat::png: return "PNG";
    case imageFormat::gif: return "GIF";
    case imageFormat::bmp: return "BMP";
    case imageFormat::tiff: return "TIFF";
    case imageFormat::webp: return "WebP";
    }
    return "";
}

namespace {

std::optional<imageSize> sizeOf(imageFormat f, const std::string& path) {
    switch (f) {
    case imageFormat::jpeg:
        if (auto j = readJPEGInfo(path)) return imageSize{j->width, j->height};
        return std::nullopt;
    case imageFormat::png:
        if (auto p = readPNGInfo(path)) return imageSize{p->width, p->height};
        return std::nullopt;
    case imageFormat::gif: return gifSize(path);
    case imageFormat::bmp: return bmpSize(path);
    case imageFormat::tiff: return tiffSize(path);
    case imageFormat::webp: return webpSize(path);
    }
    return std::nullopt;
}

} // namespace

outcome<std::optional<imageHeader>> readImageHeader(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(sysError(errno));
    unsigned char head[12];
    // A file shorter than 12 bytes is no error here, as sniffImage() gets the count really read.
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    auto format = sniffImage(head, n);
    if (!format) return std::nullopt;
    auto size = sizeOf(*format, path);
    // A known signature with an unreadable header ends like an unknown format, not as an error.
    if (!size) return std::nullopt;
    return imageHeader{*format, *size};
}

} // namespace tarvelo
