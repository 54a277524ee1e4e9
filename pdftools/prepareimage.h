// Checks one uploaded image and turns the formats a PDF can't take
// directly (GIF, BMP, TIFF, WebP) into PNG beside the stored file.
#pragma once

#include <string>

#include "base/error.h"

// The path to build the PDF from: path itself for JPEG and PNG, else
// path + ".converted.png". Messages name the upload by name.
outcome<std::string> prepareImage(const std::string& path, const std::string& name);
