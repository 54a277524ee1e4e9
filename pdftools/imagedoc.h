// A PDF with one page per JPEG or PNG file, in order: JPEG data embedded
// as it is, PNG data losslessly, transparency as a soft mask only where
// some pixel is not fully opaque.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/resolution.h"

namespace tarvelo {

// A picture converted ahead into the form a PDF image takes: each plane a
// file of Flate data with PNG predictors, 8 bits a sample, rows as stored.
struct imagePlanes {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorChannels = 1;  // 1 (gray or palette index) or 3
    std::string palette;    // RGB triples when the colour plane holds palette indices
    std::string color;
    std::string alpha;      // empty when every pixel is opaque
};

struct imageInput {
    std::string path;  // a JPEG or PNG file; the upload itself when planes are given
    std::string name;  // the upload's name, for messages
    int orientation = 1;  // EXIF Orientation: the page shows the picture turned upright
    std::optional<imagePlanes> planes;
    resolution res;  // gives an image-sized page the picture's real size
};

// pageSize as the form gives it: "A4", "Letter", or anything else for
// image-sized pages. Failure texts name the image.
outcome<> buildImagePDF(const convCtx& ctx, const std::vector<imageInput>& images, std::string_view pageSize,
                        const std::string& out);

} // namespace tarvelo
