// PNG files: the header, the chunk layout, the compressed pixel data as it
// stands, a one-pass split into colour and transparency, and the encoder
// used for converted images.
#pragma once

#include <qpdf/Pipeline.hh>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "pdftools/rgbaimage.h"

struct pngInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;          // bits per sample: 1, 2, 4, 8 or 16
    int colorType = 0;      // PNG_COLOR_TYPE_*
    int channels = 0;       // samples per pixel as stored
    bool interlaced = false;
    bool hasTRNS = false;
    std::string palette;    // RGB triples of a palette image
    int orientation = 1;    // EXIF Orientation of an eXIf chunk before the pixels
};

std::optional<pngInfo> readPNGInfo(const std::string& path);

// Walks the chunks to IEND; with sink set, writes every IDAT payload to it.
// Fails when the file is cut short or holds no image data.
outcome<> walkPNG(const std::string& path, Pipeline* sink);

// Colour samples and, when some pixel is not fully opaque, the alpha
// samples, each as Flate data with PNG predictors, rows of the image width.
struct pngPlanes {
    std::vector<uint8_t> color;
    int colorChannels = 0;  // 1 (gray or palette index) or 3
    int depth = 0;
    std::vector<uint8_t> alpha;  // empty when the image is opaque
    int alphaDepth = 0;
};

// Decodes the file once; the failure carries libpng's text.
outcome<pngPlanes> splitPNG(const std::string& path, const pngInfo& info);

// Encodes img as 8-bit RGBA PNG with the encoder's defaults; the failure
// carries libpng's text.
outcome<> writePNG(std::FILE* f, const rgbaImage& img);
