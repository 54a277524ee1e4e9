// Rows of samples filtered as flateRows does and deflated into a file as
// they come: memory holds two rows and the compressor's state however
// large the picture, for pictures converted row by row.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarvelo {

class flateFile {
public:
    static outcome<flateFile> create(const std::string& path, size_t rowBytes, size_t pixelBytes);
    outcome<> add(const uint8_t* row);
    // Ends the stream and closes the file; call once, after the last row.
    outcome<> finish();

private:
    struct streamEnd {
        void operator()(z_stream* z) const;
    };
    struct fileClose {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    flateFile(std::string path, size_t rowBytes, size_t pixelBytes);
    outcome<> deflateAll(int flush);

    std::string path_;
    size_t pixelBytes_;
    std::vector<uint8_t> prev_, filtered_, packed_;
    std::unique_ptr<z_stream, streamEnd> z_;
    std::unique_ptr<std::FILE, fileClose> f_;
};

} // namespace tarvelo
