// Rows of samples compressed as PDF's FlateDecode with PNG predictors
// (/Predictor 15), choosing each row's filter the way PNG encoders do.
#pragma once

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <cstdint>
#include <memory>
#include <vector>

class flateRows {
public:
    flateRows(size_t rowBytes, size_t pixelBytes);
    void add(const uint8_t* row);
    std::shared_ptr<Buffer> finish();

private:
    size_t rowBytes_;
    size_t pixelBytes_;
    Pl_Buffer buffer_;
    Pl_Flate flate_;
    std::vector<uint8_t> prev_;
    std::vector<uint8_t> trial_;
    std::vector<uint8_t> best_;
};
