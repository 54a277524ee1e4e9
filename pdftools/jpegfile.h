// JPEG files are embedded as they are, so only their header is read: the
// size, the colour components and whether Adobe's marker says CMYK values
// are stored inverted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pdftools/resolution.h"

namespace tarvelo {

struct jpegInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;    // 1 gray, 3 YCbCr/RGB, 4 CMYK/YCCK
    bool adobe = false;    // APP14 "Adobe" marker present
    int64_t scanStart = 0; // offset just past the first scan header
    int orientation = 1;   // EXIF Orientation, 1 to 8
    resolution res;        // JFIF's density, else EXIF's
};

std::optional<jpegInfo> readJPEGInfo(const std::string& path);

// Whether the end-of-image marker follows the first scan: a cheap test for
// a cut-off file that never decodes the scan data.
bool jpegComplete(const std::string& path, int64_t scanStart);

} // namespace tarvelo
