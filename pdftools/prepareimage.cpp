#include "pdftools/prepareimage.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/filewriter.h"
#include "base/readfile.h"
#include "base/text.h"
#include "pdftools/decoders.h"
#include "pdftools/imageheader.h"
#include "pdftools/jpegfile.h"
#include "pdftools/pngfile.h"
#include "pdftools/sidebyside.h"

namespace {

error unreadable(const std::string& name) {
    return error(quote(name) + " isn't a readable image (supported: JPG, PNG, GIF, BMP, TIFF, WEBP)");
}

error couldntRead(const std::string& name, const error& why) {
    return error::wrap("couldn't read " + quote(name) + ": ", why);
}

outcome<> withinLimit(const std::string& name, imageSize size) {
    if (!tooManyPixels(size)) return {};
    char tail[160];
    std::snprintf(tail, sizeof tail, " is %u×%u pixels, which is too large. Resize it below %.0f megapixels",
                  size.width, size.height, maxImagePixels / 1e6);
    return fail(quote(name) + tail);
}

// JPEG and PNG go in undecoded, so a cut-off file is caught by its layout.
// Gives the orientation the file records.
outcome<int> checkComplete(imageFormat f, const std::string& path) {
    if (f == imageFormat::png) {
        if (auto ok = walkPNG(path, nullptr); !ok) return fail(ok.error());
        auto info = readPNGInfo(path);
        if (!info) return fail("the PNG header can't be read");
        return info->orientation;
    }
    auto info = readJPEGInfo(path);
    if (!info || !jpegComplete(path, info->scanStart)) return fail("the JPEG data ends early");
    return info->orientation;
}

outcome<> writeConverted(const std::string& out, const std::string& name, const rgbaImage& img) {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return fail(sysError(errno));
    auto written = writePNG(f, img);
    if (!written) {
        std::fclose(f);
        return fail(error::wrap("couldn't convert " + quote(name) + ": ", written.error()));
    }
    if (std::fclose(f) != 0) return fail(sysError(errno));
    return {};
}

// Page i of a TIFF as a PNG beside the upload: a plain page's rows go
// straight into the PNG, any other page through the decoded picture.
outcome<imageInput> tiffPage(const std::string& path, const std::string& name, uint32_t i) {
    std::string out = path + (i == 0 ? "" : "." + std::to_string(i + 1)) + ".converted.png";
    std::optional<pngRows> png;
    auto plain = readTIFFRows(
        path, i, [&](const tiffRows& l) { png.emplace(l.width, l.height, l.channels); },
        [&](const uint8_t* row) { png->add(row); });
    if (!plain) return fail(couldntRead(name, plain.error()));
    if (*plain) {
        if (auto ok = png->save(out); !ok) return fail(ok.error());
        return imageInput{out, name, (*plain)->orientation};
    }
    auto img = decodeTIFF(path, i);
    if (!img) return fail(couldntRead(name, img.error()));
    if (auto ok = writeConverted(out, name, *img); !ok) return fail(ok.error());
    return imageInput{out, name, img->orientation};
}

// The pages are converted on every core at once; the first page in order
// that fails decides the error.
outcome<std::vector<imageInput>> tiffPages(const std::string& path, const std::string& name) {
    auto sizes = tiffPageSizes(path);
    if (!sizes) return fail(couldntRead(name, sizes.error()));
    for (imageSize s : *sizes)
        if (auto ok = withinLimit(name, s); !ok) return fail(ok.error());
    std::vector<std::optional<outcome<imageInput>>> made(sizes->size());
    onEveryCore(made.size(), [&](size_t i) {
        // Nothing may escape the thread.
        try {
            made[i] = tiffPage(path, name, uint32_t(i));
        } catch (const std::exception& e) {
            made[i] = fail(error(e.what()));
        }
        return bool(*made[i]);
    });
    // Every page before the first failure was started, so was made.
    std::vector<imageInput> pages;
    for (auto& page : made) {
        if (!*page) return fail(page->error());
        pages.push_back(std::move(**page));
    }
    return pages;
}

outcome<std::vector<imageInput>> undecoded(imageFormat f, const std::string& path, const std::string& name) {
    auto orientation = checkComplete(f, path);
    if (!orientation) return fail(couldntRead(name, orientation.error()));
    return std::vector<imageInput>{{path, name, *orientation}};
}

// A BMP wrapped around a whole JPEG or PNG file: that file, taken out.
outcome<std::vector<imageInput>> unwrapped(const std::string& path, const std::string& name, embeddedImage at) {
    auto whole = readFile(path);
    if (!whole) return fail(whole.error());
    if (at.offset >= whole->size()) return fail(couldntRead(name, error("the BMP data ends early")));
    std::string inner = whole->substr(at.offset, at.length ? at.length : std::string::npos);
    std::string out = path + ".embedded";
    auto w = fileWriter::create(out);
    if (!w) return fail(w.error());
    if (auto ok = w->write(inner.data(), inner.size()); !ok) return fail(ok.error());
    if (auto ok = w->commit(); !ok) return fail(ok.error());
    auto header = readImageHeader(out);
    if (!header) return fail(header.error());
    if (!*header || ((*header)->format != imageFormat::jpeg && (*header)->format != imageFormat::png))
        return fail(couldntRead(name, error("the BMP holds no JPEG or PNG file it says it does")));
    if (auto ok = withinLimit(name, (*header)->size); !ok) return fail(ok.error());
    return undecoded((*header)->format, out, name);
}

outcome<rgbaImage> decode(imageFormat f, const std::string& path) {
    switch (f) {
    case imageFormat::gif: return decodeGIF(path);
    case imageFormat::bmp: return decodeBMP(path);
    default: return decodeWebP(path);
    }
}

} // namespace

outcome<std::vector<imageInput>> prepareImage(const std::string& path, const std::string& name) {
    auto header = readImageHeader(path);
    if (!header) return fail(header.error());
    if (!*header) return fail(unreadable(name));
    auto [format, size] = **header;
    if (auto ok = withinLimit(name, size); !ok) return fail(ok.error());
    if (format == imageFormat::jpeg || format == imageFormat::png) return undecoded(format, path, name);
    if (format == imageFormat::tiff) return tiffPages(path, name);
    if (format == imageFormat::bmp)
        if (auto inner = bmpEmbedded(path)) return unwrapped(path, name, *inner);
    auto img = decode(format, path);
    if (!img) return fail(couldntRead(name, img.error()));
    std::string out = path + ".converted.png";
    if (auto ok = writeConverted(out, name, *img); !ok) return fail(ok.error());
    return std::vector<imageInput>{{out, name, img->orientation}};
}
