// Words read from pixels by Tesseract. Engines are kept between pages and
// requests, one for each thread that reads at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarvelo {

// A word and where it lies in the image, in pixels from its top left:
// its own box across, its line's box up and down, so that the words of
// a line share a baseline.
struct ocrWord {
    std::string text;  // UTF-8
    int left = 0, right = 0;
    int top = 0, bottom = 0;
};

// 8-bit gray (1 component) or RGB (3) pixels, row after row.
struct ocrImage {
    const uint8_t* pixels = nullptr;
    size_t width = 0, height = 0;
    int components = 0;
    int ppi = 0;  // how finely it is drawn on its page
};

// The languages installed for recognition, by their Tesseract codes
// ("eng", "chi_sim"), in order.
const std::vector<std::string>& ocrLanguages();

// languages (codes joined by "+") when every one is installed, English
// when empty; else the error that names the first that isn't.
outcome<std::string> installedLanguages(const std::string& languages);

// How far image must be turned clockwise to read upright: 0, 90, 180 or
// 270; nothing when its orientation can't be told with confidence.
std::optional<int> uprightTurn(const ocrImage& image);

// The words of image in reading order, read in languages (codes joined by
// "+"); an error when the engine can't start in those languages.
outcome<std::vector<ocrWord>> recognise(const ocrImage& image, const std::string& languages);

} // namespace tarvelo
