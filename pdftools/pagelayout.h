// Where an image goes on its page: image-sized pages at one point per
// pixel, or A4/Letter portrait pages with the image at 92% of the largest
// size that fits, centred.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pdftools/resolution.h"

namespace tarvelo {

struct paperSize {
    double width;
    double height;
};

// A4 or Letter for exactly "A4" and "Letter"; nullopt (image-sized) for
// anything else.
std::optional<paperSize> paperFor(std::string_view pageSize);

struct placement {
    double pageWidth, pageHeight;
    double x, y, width, height;  // the drawn image as seen, from the lower-left corner
    int orientation = 1;         // EXIF Orientation of the stored pixels
};

// w and h are the stored image's; orientations 5 to 8 show it turned a
// quarter, so the picture as seen is h wide and w high. An image-sized page
// is the picture's real size where res is known, else one point a pixel;
// on paper the picture keeps its real proportions.
placement placeImage(const std::optional<paperSize>& paper, uint32_t w, uint32_t h, int orientation = 1,
                     resolution res = {});

// The content stream that draws /Im0 at p, turned and mirrored as its
// orientation says.
std::string drawImage(const placement& p);

// A number for a content stream: at most four decimals, no trailing zeros.
std::string pdfNumber(double v);

} // namespace tarvelo
