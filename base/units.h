// Units of PDF pages and of byte counts.
#pragma once

#include <cstdint>

namespace tarvelo {

// PDF user space is measured in points, 72 to the inch.
constexpr double pointsPerInch = 72.0;
constexpr double mmPerInch = 25.4;
constexpr double pointsPerMM = pointsPerInch / mmPerInch;

// A4, 210 x 297 mm, in points to the hundredth: the text pages.
constexpr double a4Width = 595.28, a4Height = 841.89;
// The same in whole points: the image pages.
constexpr double a4WholeWidth = 595, a4WholeHeight = 842;

// US Letter (8.5 x 11 in) in points.
constexpr double letterWidth = 8.5 * pointsPerInch, letterHeight = 11 * pointsPerInch;

constexpr int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

} // namespace tarvelo
