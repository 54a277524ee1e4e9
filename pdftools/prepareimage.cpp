#include "pdftools/prepareimage.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/filewriter.h"
#include "base/limits.h"
#include "base/readfile.h"
#include "base/text.h"
#include "base/workqueue.h"
#include "pdftools/decoders.h"
#include "pdftools/imageheader.h"
#include "pdftools/jpegfile.h"
#include "pdftools/planewriter.h"
#include "pdftools/pngfile.h"

namespace tarvelo {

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
// Gives the picture with the orientation and resolution the file records.
outcome<imageInput> checkComplete(imageFormat f, const std::string& path, const std::string& name) {
    if (f == imageFormat::png) {
        if (auto ok = walkPNG(path, nullptr); !ok) return fail(ok.error());
        auto info = readPNGInfo(path);
        if (!info) return fail("the PNG header can't be read");
        return imageInput{path, name, info->orientation, std::nullopt, info->res};
    }
    auto info = readJPEGInfo(path);
    if (!info || !jpegComplete(path, info->scanStart)) return fail("the JPEG data ends early");
    return imageInput{path, name, info->orientation, std::nullopt, info->res};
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

// Rows handed to a planeWriter that is made once the layout is known; the
// writer's own failure (the time limit, a full disk) is kept apart from
// the decoder's, which names the upload.
struct planeSink {
    const convCtx& ctx;
    std::string stem;
    std::optional<planeWriter> out;
    std::optional<error> stopped;

    outcome<> start(uint32_t width, uint32_t height, int colorChannels, std::string palette, bool alpha) {
        auto w = planeWriter::create(ctx, stem, width, height, colorChannels, std::move(palette), alpha);
        if (!w) return stop(w.error());
        out.emplace(std::move(*w));
        return {};
    }
    outcome<> add(const uint8_t* color, const uint8_t* alpha) {
        auto ok = out->add(color, alpha);
        return ok ? ok : stop(ok.error());
    }
    outcome<> stop(const error& why) {
        stopped = why;
        return fail(why);
    }
    // What the reading came to: the planes, or the failure that ended it.
    outcome<imagePlanes> finish(const std::string& name, const error* readError) {
        if (stopped) return fail(*stopped);
        if (readError) return fail(couldntRead(name, *readError));
        return out->finish();
    }
};

// Page i of a TIFF beside the upload: a plain page's rows go straight into
// the planes, any other page into a PNG through the decoded picture.
outcome<imageInput> tiffPage(const convCtx& ctx, tiffReader& tiff, const std::string& path, const std::string& name,
                             uint32_t i) {
    std::string stem = path + "." + std::to_string(i + 1);
    planeSink sink{ctx, stem, std::nullopt, std::nullopt};
    auto plain = tiff.readRows(
        i, [&](const tiffRows& l) { return sink.start(l.width, l.height, l.channels, "", false); },
        [&](const uint8_t* row) { return sink.add(row, nullptr); });
    if (!plain || *plain) {
        auto planes = sink.finish(name, plain ? nullptr : &plain.error());
        if (!planes) return fail(planes.error());
        return imageInput{path, name, (*plain)->orientation, std::move(*planes), (*plain)->res};
    }
    auto img = tiff.decode(i);
    if (!img) return fail(couldntRead(name, img.error()));
    std::string out = stem + ".converted.png";
    if (auto ok = writeConverted(out, name, *img); !ok) return fail(ok.error());
    return imageInput{out, name, img->orientation, std::nullopt, img->res};
}

outcome<> withinPages(const std::string& name, size_t pages, size_t room) {
    if (pages <= room) return {};
    const std::string most = std::to_string(documentPageLimit);
    if (room == documentPageLimit)
        return fail(quote(name) + " has more than " + most +
                    " pages, the most Tarvelo writes in one document. Split it into several files");
    return fail(quote(name) + " would take the PDF past " + most +
                " pages, the most Tarvelo writes in one document. Convert it on its own");
}

// The directory chain is walked once for the sizes, which are all checked
// before any page is decoded; the pages are then converted on every core
// at once, and the first page in order that fails decides the error.
outcome<std::vector<imageSize>> tiffSizes(const std::string& path, const std::string& name, size_t room) {
    auto sizes = tiffPageSizes(path, room + 1);
    if (!sizes) return fail(couldntRead(name, sizes.error()));
    if (auto ok = withinPages(name, sizes->size(), room); !ok) return fail(ok.error());
    for (imageSize s : *sizes)
        if (auto ok = withinLimit(name, s); !ok) return fail(ok.error());
    return sizes;
}

outcome<std::vector<imageInput>> tiffPages(const convCtx& ctx, const std::string& path, const std::string& name,
                                           size_t room) {
    auto sizes = tiffSizes(path, name, room);
    if (!sizes) return fail(sizes.error());
    tiffReader tiff(path);
    std::vector<std::optional<outcome<imageInput>>> made(sizes->size());
    onEveryCore(made.size(), [&](size_t i) {
        // Nothing may escape the thread.
        try {
            auto ok = ctx.check();
            made[i] = ok ? tiffPage(ctx, tiff, path, name, uint32_t(i)) : fail(ok.error());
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

// A BMP's rows go into the planes as the file stores them; one stored
// bottom row first is shown turned upright by its orientation (mirrored
// top to bottom), so no row has to wait for the ones below it.
outcome<std::vector<imageInput>> bmpPlanes(const convCtx& ctx, const std::string& path, const std::string& name) {
    planeSink sink{ctx, path, std::nullopt, std::nullopt};
    bool topDown = false;
    resolution res;
    auto read = readBMPRows(
        path,
        [&](const bmpLayout& l) {
            topDown = l.topDown;
            res = l.res;
            return sink.start(l.width, l.height, l.palette.empty() ? 3 : 1, l.palette, l.alpha);
        },
        [&](const uint8_t* color, const uint8_t* alpha) { return sink.add(color, alpha); });
    auto planes = sink.finish(name, read ? nullptr : &read.error());
    if (!planes) return fail(planes.error());
    return std::vector<imageInput>{{path, name, topDown ? 1 : 4, std::move(*planes), res}};
}

outcome<std::vector<imageInput>> undecoded(imageFormat f, const std::string& path, const std::string& name) {
    auto picture = checkComplete(f, path, name);
    if (!picture) return fail(couldntRead(name, picture.error()));
    return std::vector<imageInput>{std::move(*picture)};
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


// The header, read and within the pixel limit.
outcome<imageHeader> headerOf(const std::string& path, const std::string& name) {
    auto header = readImageHeader(path);
    if (!header) return fail(header.error());
    if (!*header) return fail(unreadable(name));
    if (auto ok = withinLimit(name, (*header)->size); !ok) return fail(ok.error());
    return **header;
}

} // namespace

outcome<imageCheck> checkImage(const std::string& path, const std::string& name) {
    auto header = headerOf(path, name);
    if (!header) return fail(header.error());
    auto [format, size] = *header;
    if (format == imageFormat::jpeg || format == imageFormat::png) {
        if (auto ok = checkComplete(format, path, name); !ok) return fail(couldntRead(name, ok.error()));
    } else if (format == imageFormat::tiff) {
        auto sizes = tiffSizes(path, name, documentPageLimit);
        if (!sizes) return fail(sizes.error());
        return imageCheck{size, sizes->size()};
    }
    return imageCheck{size, 1};
}

outcome<std::vector<imageInput>> prepareImage(const convCtx& ctx, const std::string& path, const std::string& name,
                                              size_t pageRoom) {
    auto header = headerOf(path, name);
    if (!header) return fail(header.error());
    const imageFormat format = header->format;
    if (format == imageFormat::jpeg || format == imageFormat::png) return undecoded(format, path, name);
    if (pageRoom == 0) return fail(withinPages(name, 1, 0).error());
    if (format == imageFormat::tiff) return tiffPages(ctx, path, name, pageRoom);
    if (format == imageFormat::bmp) {
        if (auto inner = bmpEmbedded(path)) return unwrapped(path, name, *inner);
        return bmpPlanes(ctx, path, name);
    }
    auto img = format == imageFormat::gif ? decodeGIF(path) : decodeWebP(path);
    if (!img) return fail(couldntRead(name, img.error()));
    std::string out = path + ".converted.png";
    if (auto ok = writeConverted(out, name, *img); !ok) return fail(ok.error());
    return std::vector<imageInput>{{out, name, img->orientation, std::nullopt, img->res}};
}

} // namespace tarvelo
