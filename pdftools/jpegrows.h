// JPEG data decoded and encoded row by row in memory, for re-encoding the
// images inside a PDF. Safe to run on several threads at once.
#pragma once

#include <qpdf/Buffer.hh>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarvelo {

// Decodes data, which must be a gray (1 component) or colour (3) JPEG of
// width × height, at 1/reduce of its size (reduce 1, 2, 4 or 8: sides of
// reducedSide pixels), handing each row of 8-bit samples to row in turn. False
// when it isn't, when it doesn't decode cleanly (a warning, such as data
// ending early, counts as failure), or when a progressive image would need
// more than memoryLimit bytes of coefficients.
bool decodeJPEGRows(const uint8_t* data, size_t size, size_t width, size_t height, int components,
                    size_t memoryLimit, unsigned reduce, const std::function<void(const uint8_t*)>& row);

// A side of width or height pixels decoded at 1/reduce of its size.
size_t reducedSide(size_t side, unsigned reduce);

// libjpeg's quality (1 to 100) of the brightness and of the two colour
// differences, which scale the standard tables of each.
struct jpegQuality {
    int brightness;
    int colour;
};

// JPEG of 8-bit gray (1 component) or RGB (3) rows, colour as YCbCr with
// both colour channels halved each way; nothing when libjpeg fails.
// Images that are mostly plain blocks, such as pages of text, are written
// progressive, whose runs of empty blocks take a fraction of the bytes;
// the rest baseline, with Huffman tables fitted to them.
std::shared_ptr<Buffer> encodeJPEG(const uint8_t* pixels, size_t width, size_t height, int components,
                                   jpegQuality quality);

} // namespace tarvelo
