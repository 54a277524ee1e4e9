// Header reading and first-image decoding of the formats that are turned
// into PNG before they go into a PDF. Failures carry the decoder's text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "pdftools/imageheader.h"
#include "pdftools/resolution.h"
#include "pdftools/rgbaimage.h"

namespace tarvelo {

std::optional<imageSize> gifSize(const std::string& path);
std::optional<imageSize> bmpSize(const std::string& path);
std::optional<imageSize> tiffSize(const std::string& path);
std::optional<imageSize> webpSize(const std::string& path);

// The size of every page of a TIFF file, in order, walking its chain of
// directories once; no more than most pages are read.
outcome<std::vector<imageSize>> tiffPageSizes(const std::string& path, size_t most);

// A BMP file whose pixel data is a whole JPEG or PNG file: where that
// file lies. nullopt for every other BMP.
struct embeddedImage {
    size_t offset = 0;
    size_t length = 0;
};
std::optional<embeddedImage> bmpEmbedded(const std::string& path);

// The first frame (GIF, WebP) on a canvas of the size the header gives,
// with the orientation the file records. Any error the decoder reports
// fails the whole image.
outcome<rgbaImage> decodeGIF(const std::string& path);
outcome<rgbaImage> decodeWebP(const std::string& path);

// A BMP as its rows come, in the order the file stores them: bottom row
// first unless topDown.
struct bmpLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    std::string palette;  // 256 RGB triples when rows hold palette indices; empty for RGB rows
    bool alpha = false;   // whether rows may carry transparency
    resolution res;       // of the header's pixels per metre
};

// Reads any BMP but one that wraps a JPEG or PNG file (bmpEmbedded) a row
// at a time: start is told the layout, then row is given each row as
// stored, its colour (a palette index or RGB a pixel) and its alpha (a
// byte a pixel, 0 where the data skips a pixel). A failure either returns
// stops the reading with it.
outcome<> readBMPRows(const std::string& path, const std::function<outcome<>(const bmpLayout&)>& start,
                      const std::function<outcome<>(const uint8_t* color, const uint8_t* alpha)>& row);

// A TIFF page of 8-bit gray or RGB samples stored pixel by pixel in strips,
// as scanners and most programs write them.
struct tiffRows {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;     // 1 or 3
    int orientation = 1;  // as the page records it
    resolution res;       // likewise
};

// The pages of one TIFF file, read by any number of threads at once. Each
// read borrows a handle that an earlier one left open, so the file is
// opened once per thread and each handle finds the next directory from
// where it stands, not by walking the chain from the start for every page.
// A page past the pixel limit is refused before its data is read.
class tiffReader {
public:
    explicit tiffReader(std::string path);
    ~tiffReader();

    // A plain page read without the RGBA detour of decode: start is told
    // its layout, then row is given each row as stored, top to bottom, gray
    // with 0 black. nullopt, with neither called, for any other page. Any
    // error the decoder reports, or start or row returns, fails it,
    // possibly after some rows.
    outcome<std::optional<tiffRows>> readRows(uint32_t page, const std::function<outcome<>(const tiffRows&)>& start,
                                              const std::function<outcome<>(const uint8_t*)>& row);
    // The page on a canvas of its size, with the orientation it records.
    outcome<rgbaImage> decode(uint32_t page);

private:
    struct handle;
    outcome<std::unique_ptr<handle>> borrow(uint32_t page);
    void giveBack(std::unique_ptr<handle> h);

    std::string path_;
    std::mutex m_;
    std::vector<std::unique_ptr<handle>> idle_;
};

} // namespace tarvelo
