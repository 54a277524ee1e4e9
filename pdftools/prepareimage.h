// Checks one uploaded image and turns the formats a PDF can't take
// directly (GIF, BMP, TIFF, WebP) into PNG beside the stored file.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "pdftools/imagedoc.h"

// The pictures to build the PDF from, one per page: path itself for JPEG
// and PNG, else path + ".converted.png" for the first page and
// path + ".N.converted.png" for page N of a multi-page TIFF. Each carries
// the orientation its file records. Messages name the upload by name.
outcome<std::vector<imageInput>> prepareImage(const std::string& path, const std::string& name);
