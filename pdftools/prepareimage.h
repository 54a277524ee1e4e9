// Checks one uploaded image and turns the formats a PDF can't take
// directly (GIF, BMP, TIFF, WebP) into PNG beside the stored file.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/imagedoc.h"
#include "pdftools/imageheader.h"

namespace tarvelo {

// The pictures to build the PDF from, one per page: path itself for JPEG
// and PNG, planes beside it for BMP and the plain pages of a TIFF, else
// a PNG beside it: path + ".converted.png" for GIF and WebP,
// path + ".N.converted.png" for page N of a TIFF. Each carries the orientation to show it with. Messages name the
// upload by name. ctx is asked after while pictures are converted;
// pageRoom is how many more pages the PDF may take.
outcome<std::vector<imageInput>> prepareImage(const convCtx& ctx, const std::string& path, const std::string& name,
                                              size_t pageRoom);

// What an image is found to be before it is converted: its size and the
// pages it makes.
struct imageCheck {
    imageSize size;
    size_t pages = 1;
};

// The checks of prepareImage that need no pixel decoded, with its messages:
// the format and size from the header, the pixel and page limits, the
// layout of a JPEG or PNG (which go in undecoded) and a TIFF's pages. A
// GIF, BMP or WebP whose pixel data is broken past its header passes.
outcome<imageCheck> checkImage(const std::string& path, const std::string& name);

} // namespace tarvelo
