// Shrinking 8-bit images by area averaging: each new pixel is the mean of
// the part of the old image it covers, weighted by how much of each old
// pixel falls inside it. Rows come in one at a time, so the old image is
// never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelo {

class areaScaler {
public:
    // Rows of inW × inH pixels of the given components become outW × outH,
    // each side no larger than before. The new image is written into out,
    // emptied first, row after row; it is whole once every old row is in.
    areaScaler(size_t inW, size_t inH, size_t outW, size_t outH, int components, std::vector<uint8_t>& out);
    // The next old row.
    void add(const uint8_t* row);

private:
    void emit();

    size_t inW_, inH_, outW_, outH_;
    size_t comps_;
    // Per old column: the new column it starts in and its weight there; the
    // rest of its width goes to the next new column.
    std::vector<size_t> column_;
    std::vector<uint64_t> weight_;
    std::vector<double> line_;  // the old row, squeezed to the new width
    std::vector<double> acc_;   // the new row being filled
    size_t rowIn_ = 0;
    size_t rowOut_ = 0;
    std::vector<uint8_t>& out_;
};

// Blurs a shrunk image of width × height pixels in place by a light
// [1 6 1] / 8 filter across and down, edges repeated. Area averaging lets
// through detail just below the new pixel size, which on scans is mostly
// grain; JPEG would spend most of its bytes on it.
void soften(std::vector<uint8_t>& pixels, size_t width, size_t height, int components);

} // namespace tarvelo
