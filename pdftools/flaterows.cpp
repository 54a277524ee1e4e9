#include "pdftools/flaterows.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace tarvelo {

namespace {

// One byte in this many decides a row's filter: a tenth of the work of
// trying every filter on the whole row, and nearly always the same pick.
// Odd, so that the sample visits every channel of the pixels.
constexpr size_t sampleStep = 7;

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// What PNG filter type predicts for a byte from a, the byte one pixel
// left, b the one above, c the one above and left.
int predicted(int type, int a, int b, int c) {
    return type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
}

// Row byte i under PNG filter type.
template <int type>
uint8_t filteredAs(const uint8_t* row, const uint8_t* prev, size_t i, size_t bpp) {
    return uint8_t(row[i] - predicted(type, i >= bpp ? row[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
}

// The cost of a row under one filter, from every sampleStep-th byte.
template <int type>
uint64_t sampledCost(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
    uint64_t cost = 0;
    for (size_t i = 0; i < n; i += sampleStep) {
        uint8_t v = filteredAs<type>(row, prev, i, bpp);
        cost += v < 128 ? v : 256 - v;
    }
    return cost;
}

template <int type>
void filterAs(const uint8_t* row, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
    for (size_t i = 0; i < n; ++i) out[i] = filteredAs<type>(row, prev, i, bpp);
}

// Smallest sum of absolute differences wins, as in libpng's heuristic.
int pickFilter(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
    const uint64_t costs[] = {sampledCost<0>(row, prev, n, bpp), sampledCost<1>(row, prev, n, bpp),
                              sampledCost<2>(row, prev, n, bpp), sampledCost<3>(row, prev, n, bpp),
                              sampledCost<4>(row, prev, n, bpp)};
    int best = 0;
    for (int type = 1; type <= 4; ++type)
        if (costs[type] < costs[best]) best = type;
    return best;
}

struct compressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

} // namespace

void filterRow(const uint8_t* row, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
    int type = pickFilter(row, prev, n, bpp);
    out[0] = uint8_t(type);
    switch (type) {
    case 0: filterAs<0>(row, prev, out + 1, n, bpp); break;
    case 1: filterAs<1>(row, prev, out + 1, n, bpp); break;
    case 2: filterAs<2>(row, prev, out + 1, n, bpp); break;
    case 3: filterAs<3>(row, prev, out + 1, n, bpp); break;
    default: filterAs<4>(row, prev, out + 1, n, bpp); break;
    }
}

void unfilterRow(int type, const uint8_t* in, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(in[i] + predicted(type, i >= bpp ? out[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
}

flateRows::flateRows(size_t rowBytes, size_t pixelBytes, size_t rows, int level)
    : rowBytes_(rowBytes), pixelBytes_(pixelBytes), level_(level), prev_(rowBytes, 0) {
    if (rows) filtered_.reserve((rowBytes + 1) * rows);
}

void flateRows::add(const uint8_t* row) {
    filterRow(row, prev_.data(), addFiltered(), rowBytes_, pixelBytes_);
    prev_.assign(row, row + rowBytes_);
}

uint8_t* flateRows::addFiltered() {
    size_t at = filtered_.size();
    filtered_.resize(at + 1 + rowBytes_);
    return filtered_.data() + at;
}

std::shared_ptr<Buffer> flateRows::finish() {
    std::unique_ptr<libdeflate_compressor, compressorFree> c(libdeflate_alloc_compressor(level_));
    if (!c) throw std::bad_alloc();
    // Left uninitialised, the room past what the compression fills is never
    // touched and so never takes memory.
    size_t room = libdeflate_zlib_compress_bound(c.get(), filtered_.size());
    std::unique_ptr<uint8_t[]> packed(new uint8_t[room]);
    // Within the bound the compression can't run out of room.
    size_t n = libdeflate_zlib_compress(c.get(), filtered_.data(), filtered_.size(), packed.get(), room);
    decltype(filtered_)().swap(filtered_);
    auto out = std::make_shared<Buffer>(n);
    std::memcpy(out->getBuffer(), packed.get(), n);
    return out;
}

} // namespace tarvelo
