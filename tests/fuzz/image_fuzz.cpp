// libFuzzer target: arbitrary file bytes through every decoder that Images
// to PDF runs on an upload it converts: BMP, TIFF (every page, each held
// to the pixel limit first, as the conversion does), GIF, WebP and the EXIF
// reader. Any crash, leak or undefined behaviour is a finding. The
// decoders take paths, so the bytes are a file in memory, named through
// /proc.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdftools/decoders.h"
#include "pdftools/exif.h"

using namespace tarvelo;

namespace {

// Decoding a picture is bounded by its size, which the header states; a
// few bytes may claim the full 200 megapixels, which would make each run
// slow, so larger pictures are only measured here.
constexpr double fuzzPixels = 1 << 22;

bool decodable(std::optional<imageSize> s) {
    return s && !tooManyPixels(*s) && double(s->width) * s->height <= fuzzPixels;
}

void bmp(const std::string& path) {
    if (!decodable(bmpSize(path)) || bmpEmbedded(path)) return;
    uint32_t width = 0;
    (void)readBMPRows(
        path, [&](const bmpLayout& l) { width = l.width; return outcome<>(); },
        [&](const uint8_t* color, const uint8_t* alpha) {
            // Every byte of both rows is read, as the writer reads them.
            unsigned sum = 0;
            for (uint32_t x = 0; x < width; ++x) sum += color[x] + alpha[x];
            return sum == ~0u ? fail("unreachable") : outcome<>();
        });
}

void tiff(const std::string& path) {
    auto sizes = tiffPageSizes(path, 64);
    if (!sizes) return;
    tiffReader reader(path);
    for (uint32_t page = 0; page < sizes->size(); ++page) {
        if (!decodable((*sizes)[page])) continue;
        auto plain = reader.readRows(page, [](const tiffRows&) { return outcome<>(); },
                                     [](const uint8_t*) { return outcome<>(); });
        if (plain && !*plain) (void)reader.decode(page);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)exifOrientation(data, size);
    int fd = memfd_create("image", 0);
    if (fd < 0) std::abort();
    if (size && write(fd, data, size) != ssize_t(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    bmp(path);
    tiff(path);
    if (decodable(gifSize(path))) (void)decodeGIF(path);
    if (decodable(webpSize(path))) (void)decodeWebP(path);
    close(fd);
    return 0;
}
