// Huffman tables fitted to an image before it is encoded, from the symbols
// of a sample of its blocks. libjpeg's own fitting quantizes every block
// into a buffer of the whole image and counts them all in a second pass;
// an eighth of the rows gives tables within a fraction of a percent of
// those, at a fraction of the time and memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvelo {

// One table as a JPEG file holds it: how many codes there are of each
// length from 1 to 16 bits (bits[0] unused), and the symbols in the order
// of their codes (as many as there are codes). Plain data, so that it can
// live where libjpeg may jump out.
struct huffmanTable {
    std::array<uint8_t, 17> bits{};
    std::array<uint8_t, 256> values{};
};

// The DC and AC tables of the brightness (index 0) and, for colour, of
// both colour-difference channels together (index 1).
struct jpegHuffman {
    huffmanTable dc[2], ac[2];
};

// What a sample of an image's blocks tells before it is encoded.
struct jpegSample {
    // The share of brightness blocks whose AC coefficients all quantize to
    // 0: plain paper, clear sky.
    double plainShare = 0;
    std::optional<jpegHuffman> tables;
};

// The sample, and the tables, for width × height pixels of 8-bit gray (1 component) or RGB
// (3), encoded as libjpeg does by default (colour as YCbCr with both
// colour channels halved each way), quantized by the given tables in
// natural order. Every symbol an 8-bit baseline image can hold gets a code,
// so that blocks outside the sample can always be written. No tables for
// an image too small or too plain for a sample to pay, whose tables
// libjpeg had better count exactly.
jpegSample sampleJPEG(const uint8_t* pixels, size_t width, size_t height, int components,
                                      const uint16_t* lumaQuant, const uint16_t* chromaQuant);

// Huffman codes of at most 16 bits for symbol counts (256 of them; a
// symbol counted 0 gets no code), built as the JPEG standard describes.
huffmanTable huffmanFor(const std::array<uint64_t, 256>& counts);

} // namespace tarvelo
