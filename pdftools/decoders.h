// Header reading and first-image decoding of the formats that are turned
// into PNG before they go into a PDF. Failures carry the decoder's text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "pdftools/imageheader.h"
#include "pdftools/rgbaimage.h"

std::optional<imageSize> gifSize(const std::string& path);
std::optional<imageSize> bmpSize(const std::string& path);
std::optional<imageSize> tiffSize(const std::string& path);
std::optional<imageSize> webpSize(const std::string& path);

// The size of every page of a TIFF file, in order.
outcome<std::vector<imageSize>> tiffPageSizes(const std::string& path);

// A BMP file whose pixel data is a whole JPEG or PNG file: where that
// file lies. nullopt for every other BMP.
struct embeddedImage {
    size_t offset = 0;
    size_t length = 0;
};
std::optional<embeddedImage> bmpEmbedded(const std::string& path);

// The first frame (GIF, WebP) or the given page (TIFF) on a canvas of the
// size the header gives, with the orientation the file records. Any error
// the decoder reports fails the whole image.
outcome<rgbaImage> decodeGIF(const std::string& path);
outcome<rgbaImage> decodeBMP(const std::string& path);
outcome<rgbaImage> decodeTIFF(const std::string& path, uint32_t page);
outcome<rgbaImage> decodeWebP(const std::string& path);

// A TIFF page of 8-bit gray or RGB samples stored pixel by pixel in strips,
// as scanners and most programs write them.
struct tiffRows {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;     // 1 or 3
    int orientation = 1;  // as the page records it
};

// Such a page read without the RGBA detour of decodeTIFF: start is told its
// layout, then row is given each row as stored, top to bottom, gray with
// 0 black. nullopt, with neither called, for any other page. Any error the
// decoder reports fails it, possibly after some rows.
outcome<std::optional<tiffRows>> readTIFFRows(const std::string& path, uint32_t page,
                                              const std::function<void(const tiffRows&)>& start,
                                              const std::function<void(const uint8_t*)>& row);
