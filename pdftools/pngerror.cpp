/*
 * Turns libpng errors into a stored message and a jump, and ties the read struct and its file to
 * one object's lifetime. A failed open leaves whatever it acquired to the destructor.
 */
#include "pdftools/pngerror.h"

#include <cstring>

namespace tarvelo {

void onPNGError(png_structp png, png_const_charp text) {
    auto* msg = static_cast<pngMessage*>(png_get_error_ptr(png));
    std::snprintf(msg->text, sizeof msg->text, "%s", text);
    // Lands in the latest setjmp on this struct, whose function must still be running.
    png_longjmp(png, 1);
}

void onPNGWarning(png_structp, png_const_charp) {}

pngReader::~pngReader() {
    if (png) png_destroy_read_struct(&png, &info, nullptr);
    if (file) std::fclose(file);
}

bool pngReader::open(const std::string& path) {
    file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char sig[8];
    if (std::fread(sig, 1, 8, file) != 8 || png_sig_cmp(sig, 0, 8) != 0) return false;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &msg, onPNGError, onPNGWarning);
    if (png) info = png_create_info_struct(png);
    if (!info) return false;
    png_init_io(png, file);
    // The signature was consumed above, so libpng must not expect it again.
    png_set_sig_bytes(png, 8);
    return true;
}

} // namespace tarvelo
