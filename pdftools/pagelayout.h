// Where an image goes on its page: image-sized pages at one point per
// pixel, or A4/Letter portrait pages with the image at 92% of the largest
// size that fits, centred.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct paperSize {
    double width;
    double height;
};

// A4 or Letter for exactly "A4" and "Letter"; nullopt (image-sized) for
// anything else.
std::optional<paperSize> paperFor(std::string_view pageSize);

struct placement {
    double pageWidth, pageHeight;
    double x, y, width, height;  // the drawn image, from the lower-left corner
};

placement placeImage(const std::optional<paperSize>& paper, uint32_t w, uint32_t h);

// The content stream that draws /Im0 at p.
std::string drawImage(const placement& p);

// A number for a content stream: at most four decimals, no trailing zeros.
std::string pdfNumber(double v);
