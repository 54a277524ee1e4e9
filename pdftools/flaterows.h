// Rows of samples compressed as PDF's FlateDecode with PNG predictors
// (/Predictor 15). Each row's filter is chosen the way PNG encoders do, on
// a sample of its bytes; the filtered plane is compressed in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class flateRows {
public:
    flateRows(size_t rowBytes, size_t pixelBytes, size_t rows);
    void add(const uint8_t* row);
    // The zlib stream of every row added; call once.
    std::vector<uint8_t> finish();

private:
    size_t rowBytes_;
    size_t pixelBytes_;
    std::vector<uint8_t> filtered_;  // filter byte and filtered samples, row after row
    std::vector<uint8_t> prev_;
};
