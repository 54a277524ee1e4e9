// Rows of samples compressed as PDF's FlateDecode with PNG predictors
// (/Predictor 15). Each row's filter is chosen the way PNG encoders do, on
// a sample of its bytes; the filtered plane is compressed in one go.
#pragma once

#include <qpdf/Buffer.hh>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo {

// Leaves the elements a vector grows by uninitialised: each row is written
// whole right after.
template <class T>
struct uninitialised : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialised<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
};

// Writes row filtered as PNG encoders do to out: the filter's type byte,
// then n filtered bytes. prev is the row before (zeros for the first),
// bpp the distance to the same byte of the pixel before.
void filterRow(const uint8_t* row, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp);

// The inverse of filterRow for a row of the given filter type: in holds n
// filtered bytes, out gets the samples.
void unfilterRow(int type, const uint8_t* in, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp);

class flateRows {
public:
    // Level 5 of libdeflate gives smaller output than zlib's default level
    // in a fraction of its time.
    static constexpr int defaultLevel = 5;
    // rows, when known, saves regrowing the plane as rows come in; level is
    // libdeflate's, 1 to 12.
    flateRows(size_t rowBytes, size_t pixelBytes, size_t rows = 0, int level = defaultLevel);
    void add(const uint8_t* row);
    // Room for a row filtered already, for the caller to fill: its filter
    // type byte, then rowBytes filtered bytes. A plane's rows come all
    // through add or all through this.
    uint8_t* addFiltered();
    // The zlib stream of every row added; call once. The filtered plane is
    // given back before the result is made.
    std::shared_ptr<Buffer> finish();

private:
    size_t rowBytes_;
    size_t pixelBytes_;
    int level_;
    std::vector<uint8_t, uninitialised<uint8_t>> filtered_;  // filter byte and filtered samples, row after row
    std::vector<uint8_t> prev_;
};

} // namespace tarvelo
