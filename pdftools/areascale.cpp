#include "pdftools/areascale.h"

#include <algorithm>
#include <cmath>

namespace tarvelo {

// Positions are counted in units that make both grids whole: an old column
// is outW units wide and a new one inW, and the same for rows, so every
// overlap is an exact integer.
areaScaler::areaScaler(size_t inW, size_t inH, size_t outW, size_t outH, int components, std::vector<uint8_t>& out)
    : inW_(inW), inH_(inH), outW_(outW), outH_(outH), comps_(size_t(components)), column_(inW), weight_(inW),
      line_(outW * comps_), acc_(outW * comps_), out_(out) {
    out_.clear();
    out_.reserve(outW * outH * comps_);
    for (size_t x = 0; x < inW; ++x) {
        uint64_t start = uint64_t(x) * outW;
        size_t col = size_t(start / inW);
        column_[x] = col;
        weight_[x] = std::min<uint64_t>(uint64_t(col + 1) * inW, start + outW) - start;
    }
}

void areaScaler::add(const uint8_t* row) {
    if (rowIn_ >= inH_) return;
    if (inW_ == outW_ && inH_ == outH_) {
        out_.insert(out_.end(), row, row + outW_ * comps_);
        ++rowIn_;
        return;
    }
    std::fill(line_.begin(), line_.end(), 0.0);
    for (size_t x = 0; x < inW_; ++x) {
        const uint8_t* px = row + x * comps_;
        double* at = line_.data() + column_[x] * comps_;
        double w = double(weight_[x]), rest = double(outW_ - weight_[x]);
        for (size_t c = 0; c < comps_; ++c) at[c] += w * px[c];
        if (rest > 0)
            for (size_t c = 0; c < comps_; ++c) at[comps_ + c] += rest * px[c];
    }
    uint64_t top = uint64_t(rowIn_) * outH_, bottom = top + outH_;
    while (top < bottom && rowOut_ < outH_) {
        uint64_t end = uint64_t(rowOut_ + 1) * inH_;
        uint64_t take = std::min(bottom, end) - top;
        for (size_t i = 0; i < acc_.size(); ++i) acc_[i] += double(take) * line_[i];
        top += take;
        if (top == end) emit();
    }
    ++rowIn_;
}

void areaScaler::emit() {
    // Every new pixel covers inW × inH units of area.
    const double area = double(inW_) * double(inH_);
    for (double v : acc_) out_.push_back(uint8_t(std::clamp(std::lround(v / area), 0L, 255L)));
    std::fill(acc_.begin(), acc_.end(), 0.0);
    ++rowOut_;
}

void soften(std::vector<uint8_t>& pixels, size_t width, size_t height, int components) {
    const size_t comps = size_t(components), stride = width * comps;
    // Each row filtered across, as sums eight times too large; three at a
    // time are kept for the pass down.
    auto across = [&](size_t y, std::vector<uint16_t>& sums) {
        const uint8_t* r = pixels.data() + y * stride;
        if (width == 1) {
            for (size_t c = 0; c < comps; ++c) sums[c] = uint16_t(8 * r[c]);
            return;
        }
        for (size_t c = 0; c < comps; ++c) {
            sums[c] = uint16_t(7 * r[c] + r[comps + c]);
            sums[stride - comps + c] = uint16_t(r[stride - 2 * comps + c] + 7 * r[stride - comps + c]);
        }
        for (size_t i = comps; i + comps < stride; ++i) sums[i] = uint16_t(r[i - comps] + 6 * r[i] + r[i + comps]);
    };
    std::vector<uint16_t> above(stride), here(stride), below(stride);
    across(0, here);
    above = here;
    for (size_t y = 0; y < height; ++y) {
        if (y + 1 < height) across(y + 1, below);
        else below = here;
        uint8_t* out = pixels.data() + y * stride;
        for (size_t i = 0; i < stride; ++i) out[i] = uint8_t((above[i] + 6 * here[i] + below[i] + 32) >> 6);
        std::swap(above, here);
        std::swap(here, below);
    }
}

} // namespace tarvelo
