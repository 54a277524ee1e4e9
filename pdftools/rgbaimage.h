// A decoded picture in 8-bit, non-premultiplied RGBA, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

#include "pdftools/resolution.h"

namespace tarvelo {

struct rgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
    int orientation = 1;          // EXIF Orientation: how the stored rows are turned to be seen
    resolution res;               // as the file records it

    rgbaImage() = default;
    rgbaImage(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}
    uint8_t* at(uint32_t x, uint32_t y) { return pixels.data() + (size_t(y) * width + x) * 4; }
};

} // namespace tarvelo
