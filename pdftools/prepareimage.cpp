#include "pdftools/prepareimage.h"

#include <cerrno>
#include <cstdio>

#include "base/text.h"
#include "pdftools/decoders.h"
#include "pdftools/imageheader.h"
#include "pdftools/jpegfile.h"
#include "pdftools/pngfile.h"

namespace {

outcome<rgbaImage> decode(imageFormat f, const std::string& path) {
    switch (f) {
    case imageFormat::gif: return decodeGIF(path);
    case imageFormat::bmp: return decodeBMP(path);
    case imageFormat::tiff: return decodeTIFF(path);
    default: return decodeWebP(path);
    }
}

// JPEG and PNG go in undecoded, so a cut-off file is caught by its layout.
outcome<> checkComplete(imageFormat f, const std::string& path) {
    if (f == imageFormat::png) return walkPNG(path, nullptr);
    auto info = readJPEGInfo(path);
    if (!info || !jpegComplete(path, info->scanStart)) return fail("the JPEG data ends early");
    return {};
}

} // namespace

outcome<std::string> prepareImage(const std::string& path, const std::string& name) {
    auto header = readImageHeader(path);
    if (!header) return fail(header.error());
    if (!*header) return fail(quote(name) + " isn't a readable image (supported: JPG, PNG, GIF, BMP, TIFF, WEBP)");
    auto [format, size] = **header;
    if (tooManyPixels(size)) {
        char tail[160];
        std::snprintf(tail, sizeof tail, " is %u×%u pixels, which is too large. Resize it below %.0f megapixels",
                      size.width, size.height, maxImagePixels / 1e6);
        return fail(quote(name) + tail);
    }
    if (format == imageFormat::jpeg || format == imageFormat::png) {
        if (auto ok = checkComplete(format, path); !ok)
            return fail(error::wrap("couldn't read " + quote(name) + ": ", ok.error()));
        return path;
    }
    auto img = decode(format, path);
    if (!img) return fail(error::wrap("couldn't read " + quote(name) + ": ", img.error()));
    std::string out = path + ".converted.png";
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return fail(sysError(errno));
    auto written = writePNG(f, *img);
    if (!written) {
        std::fclose(f);
        return fail(error::wrap("couldn't convert " + quote(name) + ": ", written.error()));
    }
    if (std::fclose(f) != 0) return fail(sysError(errno));
    return out;
}
