// The "smaller" level of Compress: large images drawn small are shrunk to
// what the page needs, and photographs re-encoded as JPEG.
#pragma once

#include <qpdf/QPDF.hh>

#include <optional>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/recodeimage.h"

namespace tarvelo {

// Re-encodes the 8-bit gray and RGB images stored as JPEG, Flate or
// without compression that nothing else depends on (no masks, no decode
// arrays), each at 150 pixels per inch of the largest size a page draws it
// at when it has more than 225, keeping the new data only where it is
// smaller; DeviceRGB images whose every pixel is grey are stored as
// DeviceGray. Everything else is left as it is. Returns how many images changed, or the context's failure.
outcome<int> recodeImages(QPDF& pdf, const convCtx& ctx);

// The job for an image whose samples recodeImage and decodeSamples read
// (8-bit gray or RGB as JPEG, Flate or unfiltered, without masks or
// decode arrays), without its data; nothing for any other.
std::optional<recodeJob> recodeJobFor(QPDFObjectHandle image);

} // namespace tarvelo
