/*
 * Reads a JPEG's header through libjpeg and, separately, looks for the end marker by searching the
 * file's bytes. readJPEGInfo owns the file handle and leaves the libjpeg work to readHeader. The
 * scanStart it reports is what jpegComplete takes as the lower bound of its search.
 */
#include "pdftools/jpegfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pdftools/jpegerror.h"

#include "pdftools/exif.h"

namespace tarvelo {

namespace {

// Kept free of C++ objects: libjpeg reports errors by longjmp.
bool readHeader(std::FILE* f, jpegInfo* out) {
    jpeg_decompress_struct cinfo;
    jpegJump err;
    cinfo.err = jpegErrors(err);
    // An error in a libjpeg call below lands here; f stays open for readJPEGInfo to close.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    // Must come before jpeg_read_header, since libjpeg keeps an APP1 marker's data only when asked
    // to.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            out->orientation = exifOrientation(m->data, m->data_length);
            out->res = exifResolution(m->data, m->data_length);
            break;
        }
    // JFIF's density wins over EXIF's; its unit 0 gives only the aspect.
    if (cinfo.saw_JFIF_marker && cinfo.density_unit == 1)
        out->res = perInch(cinfo.X_density, cinfo.Y_density);
    else if (cinfo.saw_JFIF_marker && cinfo.density_unit == 2)
        out->res = perCentimetre(cinfo.X_density, cinfo.Y_density);
    out->width = cinfo.image_width;
    out->height = cinfo.image_height;
    out->components = cinfo.num_components;
    out->adobe = cinfo.saw_Adobe_marker;
    // libjpeg reads ahead, so the bytes it hasn't used yet are taken off: at file position 4096
    // with 3473 left, the scan starts at 623.
    out->scanStart = int64_t(std::ftell(f)) - int64_t(cinfo.src->bytes_in_buffer);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

std::optional<jpegInfo> readJPEGInfo(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    jpegInfo info;
    bool ok = readHeader(f, &info);
    std::fclose(f);
    bool usable = info.components == 1 || info.components == 3 || info.components == 4;
    if (!ok || !usable || info.width == 0 || info.height == 0) return std::nullopt;
    return info;
}

bool jpegComplete(const std::string& path, int64_t scanStart) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Scan data never holds 0xFF 0xD9 (0xFF is stuffed), so the last such
    // pair after the scan header is the end marker; trailing junk is allowed.
    std::vector<unsigned char> buf(1 << 16);
    bool found = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        int64_t end = std::ftell(f);
        unsigned char next = 0;
        bool haveNext = false;
        // Reads backwards in chunks of 65536 bytes: with scanStart 600 and a file of 140000, from
        // 74464, then 8928, then 600.
        while (!found && end > scanStart) {
            int64_t start = std::max(scanStart, end - int64_t(buf.size()));
            size_t n = size_t(end - start);
            if (std::fseek(f, start, SEEK_SET) != 0 || std::fread(buf.data(), 1, n, f) != n) break;
            // A marker split between two chunks: 0xFF ends this one, and 0xD9 began the one read
            // before it.
            if (haveNext && buf[n - 1] == 0xFF && next == 0xD9) found = true;
            for (size_t i = n - 1; !found && i > 0; --i)
                if (buf[i - 1] == 0xFF && buf[i] == 0xD9) found = true;
            next = buf[0];
            haveNext = true;
            end = start;
        }
    }
    std::fclose(f);
    return found;
}

} // namespace tarvelo
