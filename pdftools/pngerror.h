// libpng's error plumbing shared by the PNG reader and writer: errors end
// in png_longjmp with their text kept, warnings are dropped.
#pragma once

#include <png.h>

#include <cstdio>
#include <string>

#include "pdftools/pngfile.h"

namespace tarvelo {

struct pngMessage {
    char text[256] = "unknown PNG error";
};

void onPNGError(png_structp png, png_const_charp text);
void onPNGWarning(png_structp png, png_const_charp text);

// A read struct over an open file; everything is released with it.
struct pngReader {
    pngMessage msg;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;

    pngReader() = default;
    pngReader(const pngReader&) = delete;
    ~pngReader();
    bool open(const std::string& path);
};

// png_read_info into out; false when libpng gave up.
bool readPNGHeader(pngReader& r, pngInfo* out);

} // namespace tarvelo
