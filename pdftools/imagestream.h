// What an image stream's dictionary says about the samples it holds.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <optional>

namespace tarvelo {

struct sampleLayout {
    size_t width = 0;
    size_t height = 0;
    int components = 0;
    int bits = 0;  // per component

    size_t rowBytes() const { return (width * size_t(components) * size_t(bits) + 7) / 8; }
    // The distance to the same component of the pixel before, as PNG
    // predictors count it.
    size_t pixelBytes() const { return size_t(components * bits + 7) / 8; }
};

// The layout of an image XObject's samples; nothing when its size, depth or
// colour space is missing, not understood or out of any sane range.
std::optional<sampleLayout> layoutOf(QPDFObjectHandle image);

// The colour components of a colour space: 1 for gray, indexed and
// separations, 3 for RGB and Lab, 4 for CMYK, N for ICC-based and DeviceN;
// 0 when not understood.
int componentsOf(QPDFObjectHandle space);

// Whether a stream's dictionary names no filter: its data is the samples.
bool unfiltered(QPDFObjectHandle dict);

// /DecodeParms for rows written by flateRows.
QPDFObjectHandle predictorParms(const sampleLayout& layout);

} // namespace tarvelo
