// Rows of samples filtered as flateRows does and deflated into a file. A
// plane of moderate size is held and deflated whole by libdeflate, which
// makes it smaller than zlib's default level in less time than zlib's fast
// levels; a larger one is deflated by zlib as its rows come, memory holding
// two rows and the compressor's state however large the picture.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "pdftools/flaterows.h"

namespace tarvelo {

class flateFile {
public:
    static outcome<flateFile> create(const std::string& path, size_t rowBytes, size_t pixelBytes, size_t rows);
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
    outcome<> write(const uint8_t* data, size_t n);
    outcome<> deflateAll(int flush);

    std::string path_;
    size_t pixelBytes_;
    std::optional<flateRows> whole_;  // the plane held whole; else zlib's stream below
    std::vector<uint8_t> prev_, filtered_, packed_;
    std::unique_ptr<z_stream, streamEnd> z_;
    std::unique_ptr<std::FILE, fileClose> f_;
};

} // namespace tarvelo
