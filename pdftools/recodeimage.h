// One image's samples decoded, shrunk where asked and encoded again: JPEG
// for photographs and scans, Flate for flat graphics whose edges JPEG
// would blur; colour images that hold only grey as gray ones. Works on
// bytes alone, so images can be done side by side.
#pragma once

#include <qpdf/Buffer.hh>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/timelimit.h"

namespace tarvelo {

enum class imageCoding { dct, flate, raw };

struct recodeJob {
    std::basic_string_view<unsigned char> data;  // as stored
    imageCoding coding;            // as stored
    bool predicted = false;        // Flate rows carry PNG predictors
    size_t width = 0, height = 0;
    int components = 0;            // 1 or 3, 8 bits each
    bool mayTurnGrey = false;      // DeviceRGB, which DeviceGray can stand for
    size_t outWidth = 0, outHeight = 0;
};

struct recodedImage {
    std::shared_ptr<Buffer> data;
    imageCoding coding;            // dct or flate
    size_t width = 0, height = 0;
    int components = 0;            // 1 where every pixel of a colour image was grey
};

// Decoded pixels a re-encoding may hold at once; larger results are not made.
constexpr size_t recodeMemoryLimit = 64 << 20;

// The image made again, or nothing when its data doesn't decode cleanly,
// the result would be too large to hold, or time runs out. pixels holds
// the new image's pixels while it is made; a caller doing many images
// hands the same one each time, so its memory is paged in once.
std::optional<recodedImage> recodeImage(const recodeJob& job, const convCtx& ctx, std::vector<uint8_t>& pixels);

// The job's samples at their own size, each row of width × components
// bytes handed to row in turn; false when the data doesn't decode cleanly.
bool decodeSamples(const recodeJob& job, const std::function<void(const uint8_t*)>& row);

} // namespace tarvelo
