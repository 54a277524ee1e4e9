// A PDF with one page per JPEG or PNG file, in order: JPEG data embedded
// as it is, PNG data losslessly, transparency as a soft mask only where
// some pixel is not fully opaque.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"

struct imageInput {
    std::string path;  // a JPEG or PNG file
    std::string name;  // the upload's name, for messages
    int orientation = 1;  // EXIF Orientation: the page shows the picture turned upright
};

// pageSize as the form gives it: "A4", "Letter", or anything else for
// image-sized pages. Failure texts name the image.
outcome<> buildImagePDF(const convCtx& ctx, const std::vector<imageInput>& images, std::string_view pageSize,
                        const std::string& out);
