// PNG files: the header, the chunk layout, the compressed pixel data as it
// stands, a one-pass split into colour and transparency, and the encoder
// used for converted images.
#pragma once

#include <qpdf/Pipeline.hh>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdftools/resolution.h"
#include "pdftools/rgbaimage.h"

namespace tarvelo {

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
    resolution res;         // of a pHYs chunk in pixels per metre
};

std::optional<pngInfo> readPNGInfo(const std::string& path);

// Walks the chunks of a whole file's bytes to IEND, handing each IDAT
// payload to each in order. Fails when the file is cut short or holds no
// image data.
outcome<> eachIDAT(std::string_view png, const std::function<void(std::string_view)>& each);

// eachIDAT over the file at path; with sink set, writes every IDAT payload
// to it.
outcome<> walkPNG(const std::string& path, Pipeline* sink);

// What splitPNG wrote: colour samples and, when some pixel is not fully
// opaque, alpha samples, each as Flate data with PNG predictors, rows of
// the image width.
struct pngPlanes {
    int colorChannels = 0;  // 1 (gray or palette index) or 3
    int depth = 0;
    bool alpha = false;     // no alpha file when the image is opaque
    int alphaDepth = 0;
};

// Decodes the file once into the colour plane at colorPath and the alpha
// plane at alphaPath; each plane is written, and its memory given back, as
// soon as it is finished. The failure carries libpng's text.
outcome<pngPlanes> splitPNG(const std::string& path, const pngInfo& info, const std::string& colorPath,
                            const std::string& alphaPath);

// Encodes img as 8-bit PNG with the encoder's defaults, RGB when every
// pixel is opaque, else RGBA; the failure carries libpng's text.
outcome<> writePNG(std::FILE* f, const rgbaImage& img);

// Work data beside the output, read back once: the parts one after the
// other, with no flush to the disk. No partial file is left.
outcome<> saveWorkFile(const std::string& path, std::initializer_list<std::string_view> parts);

} // namespace tarvelo
