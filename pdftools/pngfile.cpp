/*
 * Reads PNG headers through libpng, walks the chunks of a file directly to reach its compressed
 * pixel data, and encodes pictures as PNG. The libpng calls that may jump sit in functions with
 * their own setjmp, while the objects that need destroying belong to their callers, so a jump
 * skips no destructor. A separate helper saves work files and removes them on failure.
 */
#include "pdftools/pngfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <png.h>

#include "base/filewriter.h"
#include "base/mappedfile.h"
#include "pdftools/exif.h"
#include "pdftools/pngerror.h"

namespace tarvelo {

std::optional<pngInfo> readPNGInfo(const std::string& path) {
    pngReader r;
    if (!r.open(path)) return std::nullopt;
    pngInfo info;
    if (!readPNGHeader(r, &info)) return std::nullopt;
    return info;
}

// Needs a reader whose open succeeded. The jump target set here dies on return, so a caller that
// goes on reading must call setjmp again first, as readRows does. On false, out may be partly
// filled.
bool readPNGHeader(pngReader& r, pngInfo* out) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    // Oversized images must get as far as the pixel-count check.
    png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(r.png, r.info);
    out->width = png_get_image_width(r.png, r.info);
    out->height = png_get_image_height(r.png, r.info);
    out->depth = png_get_bit_depth(r.png, r.info);
    out->colorType = png_get_color_type(r.png, r.info);
    out->channels = png_get_channels(r.png, r.info);
    out->interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
    out->hasTRNS = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    png_colorp plte = nullptr;
    int n = 0;
    if (out->colorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(r.png, r.info, &plte, &n) == PNG_INFO_PLTE)
        for (int i = 0; i < n; ++i) out->palette += {char(plte[i].red), char(plte[i].green), char(plte[i].blue)};
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(r.png, r.info, &exifSize, &exif) == PNG_INFO_eXIf && exif)
        out->orientation = exifOrientation(exif, exifSize);
    png_uint_32 x = 0, y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    // Without a pHYs chunk in pixels per metre, res keeps its default.
    if (png_get_pHYs(r.png, r.info, &x, &y, &unit) == PNG_INFO_pHYs && unit == PNG_RESOLUTION_METER)
        out->res = perMetre(x, y);
    return true;
}

outcome<> eachIDAT(std::string_view png, const std::function<void(std::string_view)>& each) {
    const error cut("the PNG data ends early");
    bool sawData = false;
    // Starts behind the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the payload
    // and a 4-byte CRC, so an IHDR of 13 bytes at 8 puts the next chunk at 8 + 12 + 13 = 33.
    for (size_t at = 8;;) {
        // The first test keeps the subtraction from wrapping when the data is shorter than the
        // signature.
        if (png.size() < at || png.size() - at < 8) return fail(cut);
        const auto* head = reinterpret_cast<const unsigned char*>(png.data() + at);
        const uint32_t len = uint32_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        const std::string_view type = png.substr(at + 4, 4);
        // The sum is taken in 64 bits, as a length near the 32-bit maximum would wrap when 4 is
        // added.
        if (png.size() - at - 8 < uint64_t(len) + 4) return fail(cut);
        if (type == "IDAT") {
            each(png.substr(at + 8, len));
            // Empty IDAT chunks are legal but don't count as image data.
            sawData = sawData || len > 0;
        }
        if (type == "IEND") return sawData ? outcome<>() : fail(error("the PNG file holds no image data"));
        at += 12 + size_t(len);
    }
}

outcome<> walkPNG(const std::string& path, Pipeline* sink) {
    auto file = mappedFile::open(path);
    // The system's failure as it stands, without the path it names.
    if (!file) return fail(file.error().cause ? *file.error().cause : file.error());
    // The parts point into the mapping and are valid only while file lives.
    auto walked = eachIDAT(file->bytes(), [&](std::string_view part) {
        if (sink) sink->write(reinterpret_cast<const unsigned char*>(part.data()), part.size());
    });
    // The sink is finished only after a full walk; on failure it may already have received some
    // payloads.
    if (walked && sink) sink->finish();
    return walked;
}

namespace {

bool opaque(const rgbaImage& img) {
    // Pixels are four bytes with alpha last, hence offsets 3, 7, 11 and so on.
    for (size_t i = 3; i < img.pixels.size(); i += 4)
        if (img.pixels[i] != 255) return false;
    return true;
}

// An opaque picture is written as RGB, libpng dropping each alpha byte, so
// that its data goes into the PDF as it is, with no split.
bool encode(png_structp png, png_infop info, std::FILE* f, const rgbaImage* img) {
    // A libpng error comes back here, so this function keeps no local that needs a destructor.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    const bool rgb = opaque(*img);
    png_set_IHDR(png, info, img->width, img->height, 8, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Has to follow png_write_info, from which libpng knows the colour type. Rows are still passed
    // at four bytes a pixel: a row two pixels wide goes in as 8 bytes and is stored as 6.
    if (rgb) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (uint32_t y = 0; y < img->height; ++y)
        png_write_row(png, img->pixels.data() + size_t(y) * img->width * 4);
    png_write_end(png, info);
    return true;
}

} // namespace

// The file stays open for the caller to close. msg lives here because libpng holds its address
// until the struct is destroyed.
outcome<> writePNG(std::FILE* f, const rgbaImage& img) {
    pngMessage msg;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &msg, onPNGError, onPNGWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail("out of memory");
    }
    bool ok = encode(png, info, f, &img);
    png_destroy_write_struct(&png, &info);
    if (!ok) return fail(msg.text);
    return {};
}

outcome<> saveWorkFile(const std::string& path, std::initializer_list<std::string_view> parts) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return fail(sysError(errno));
    bool ok = true;
    // Nothing more is written after the first failure, so errno still belongs to it below.
    for (std::string_view part : parts) ok = ok && std::fwrite(part.data(), 1, part.size(), f) == part.size();
    int err = errno;
    // fclose flushes what is buffered, so a full disk may show only here; its error counts only if
    // no write failed earlier.
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (ok) return {};
    std::remove(path.c_str());
    return fail(err == ENOSPC ? diskFullErr(path) : sysError(err));
}

} // namespace tarvelo
