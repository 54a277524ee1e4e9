// The EXIF Orientation tag (1 to 8, as TIFF numbers them), which says how
// the stored rows must be turned to show the picture upright.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelo {

// Reads a TIFF-structured EXIF block, with or without its "Exif\0\0"
// prefix; 1 (as stored) when the tag is absent or the block is malformed.
// Plain C-style so that it can run between libjpeg's setjmp and longjmp.
int exifOrientation(const uint8_t* data, size_t size);

} // namespace tarvelo
