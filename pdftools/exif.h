// What the image tags of an EXIF block say about showing the picture: the
// Orientation tag (1 to 8, as TIFF numbers them), which says how the
// stored rows must be turned to show it upright, and its resolution.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdftools/resolution.h"

namespace tarvelo {

// Both read a TIFF-structured EXIF block, with or without its "Exif\0\0"
// prefix. Plain C-style so that they can run between libjpeg's setjmp and
// longjmp.

// 1 (as stored) when the tag is absent or the block is malformed.
int exifOrientation(const uint8_t* data, size_t size);

// XResolution and YResolution in their ResolutionUnit (inches unless it
// says centimetres); none when they are absent, the unit is none (an
// aspect ratio only) or the block is malformed.
resolution exifResolution(const uint8_t* data, size_t size);

} // namespace tarvelo
