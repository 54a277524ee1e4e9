// Header reading and first-image decoding of the formats that are turned
// into PNG before they go into a PDF. Failures carry the decoder's text.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "pdftools/imageheader.h"
#include "pdftools/rgbaimage.h"

std::optional<imageSize> gifSize(const std::string& path);
std::optional<imageSize> bmpSize(const std::string& path);
std::optional<imageSize> tiffSize(const std::string& path);
std::optional<imageSize> webpSize(const std::string& path);

// The first frame (GIF, WebP) or first page (TIFF) on a canvas of the size
// the header gives.
outcome<rgbaImage> decodeGIF(const std::string& path);
outcome<rgbaImage> decodeBMP(const std::string& path);
outcome<rgbaImage> decodeTIFF(const std::string& path);
outcome<rgbaImage> decodeWebP(const std::string& path);
