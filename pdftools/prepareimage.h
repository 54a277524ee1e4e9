// Checks one uploaded image and turns the formats a PDF can't take
// directly (GIF, BMP, TIFF, WebP) into PNG beside the stored file.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/imagedoc.h"

namespace tarvelo {

// The pictures to build the PDF from, one per page: path itself for JPEG
// and PNG, planes beside it for BMP and the plain pages of a TIFF, else
// a PNG beside it: path + ".converted.png" for GIF and WebP,
// path + ".N.converted.png" for page N of a TIFF. Each carries the orientation to show it with. Messages name the
// upload by name. ctx is asked after while pictures are converted;
// pageRoom is how many more pages the PDF may take.
outcome<std::vector<imageInput>> prepareImage(const convCtx& ctx, const std::string& path, const std::string& name,
                                              size_t pageRoom);

} // namespace tarvelo
