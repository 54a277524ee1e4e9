// Which of the six accepted formats a file holds and how large it is, read
// from the header alone so that no pixel is touched before the size check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace tarvelo {

enum class imageFormat { jpeg, png, gif, bmp, tiff, webp };

struct imageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct imageHeader {
    imageFormat format;
    imageSize size;
};

// The most pixels one image may have (200 megapixels).
constexpr double maxImagePixels = 2e8;

inline bool tooManyPixels(imageSize s) { return double(s.width) * double(s.height) > maxImagePixels; }

// The format the first bytes of a file announce (12 are enough), if any of
// the six.
std::optional<imageFormat> sniffImage(const unsigned char* b, size_t n);

// The format's everyday name: "JPEG", "PNG", ...
const char* formatName(imageFormat f);

// Recognises the format by content. The error is the system's when the
// file can't be opened; nullopt when it is none of the six formats or its
// header can't be read.
outcome<std::optional<imageHeader>> readImageHeader(const std::string& path);

} // namespace tarvelo
