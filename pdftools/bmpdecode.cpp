// BMP through stb_image, built for BMP alone. stb reads past the end of a
// cut-off file as zeros, so the pixel data's length is checked first.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include <cstring>

#include "base/readfile.h"
#include "pdftools/decoders.h"

namespace {

uint32_t le(const std::string& b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

// Uncompressed layouts must hold every row; RLE and others are left to stb.
bool shortPixelData(const std::string& head, int64_t fileBytes) {
    if (head.size() < 30) return true;
    uint32_t offset = le(head, 10, 4), dib = le(head, 14, 4);
    int64_t w, h, bpp, compression = 0;
    if (dib == 12) {
        w = le(head, 18, 2), h = le(head, 20, 2), bpp = le(head, 24, 2);
    } else {
        if (head.size() < 34) return true;
        w = int32_t(le(head, 18, 4)), h = int32_t(le(head, 22, 4)), bpp = le(head, 28, 2);
        compression = le(head, 30, 4);
    }
    if (compression != 0 && compression != 3 && compression != 6) return false;
    int64_t stride = (w * bpp + 31) / 32 * 4;
    return fileBytes < int64_t(offset) + stride * (h < 0 ? -h : h);
}

} // namespace

std::optional<imageSize> bmpSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    int ok = stbi_info_from_file(f, &w, &h, &comp);
    std::fclose(f);
    if (!ok || w <= 0 || h <= 0) return std::nullopt;
    return imageSize{uint32_t(w), uint32_t(h)};
}

outcome<rgbaImage> decodeBMP(const std::string& path) {
    auto whole = readFile(path);
    if (!whole) return fail(whole.error());
    if (shortPixelData(whole->substr(0, 64), int64_t(whole->size()))) return fail("the BMP data ends early");
    int w = 0, h = 0, comp = 0;
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(whole->data()), int(whole->size()), &w, &h,
                                        &comp, 4);
    if (!px) return fail(std::string(stbi_failure_reason()));
    rgbaImage img{uint32_t(w), uint32_t(h)};
    std::memcpy(img.pixels.data(), px, img.pixels.size());
    stbi_image_free(px);
    return img;
}
