#include "pdftools/flaterows.h"

#include <cstdlib>

namespace {

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

} // namespace

flateRows::flateRows(size_t rowBytes, size_t pixelBytes)
    : rowBytes_(rowBytes), pixelBytes_(pixelBytes), buffer_("image"), flate_("image", &buffer_, Pl_Flate::a_deflate),
      prev_(rowBytes, 0), trial_(rowBytes + 1), best_(rowBytes + 1) {}

void flateRows::add(const uint8_t* row) {
    // Smallest sum of absolute differences wins, as in libpng's heuristic.
    uint64_t bestCost = UINT64_MAX;
    for (uint8_t type = 0; type <= 4; ++type) {
        trial_[0] = type;
        uint64_t cost = 0;
        for (size_t i = 0; i < rowBytes_; ++i) {
            int a = i >= pixelBytes_ ? row[i - pixelBytes_] : 0;
            int b = prev_[i];
            int c = i >= pixelBytes_ ? prev_[i - pixelBytes_] : 0;
            int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
            uint8_t v = uint8_t(row[i] - pred);
            trial_[i + 1] = v;
            cost += v < 128 ? v : 256 - v;
        }
        if (cost < bestCost) {
            bestCost = cost;
            best_.swap(trial_);
        }
    }
    flate_.write(best_.data(), best_.size());
    prev_.assign(row, row + rowBytes_);
}

std::shared_ptr<Buffer> flateRows::finish() {
    flate_.finish();
    return buffer_.getBufferSharedPointer();
}
