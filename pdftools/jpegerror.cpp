/*
 * Replaces two of libjpeg's standard handlers and keeps the rest.
 */
#include "pdftools/jpegerror.h"

namespace tarvelo {

namespace {

// The cast holds because mgr is jpegJump's first member, so both share one address.
void onError(j_common_ptr c) { std::longjmp(reinterpret_cast<jpegJump*>(c->err)->jump, 1); }

void onMessage(j_common_ptr c, int level) {
    if (level < 0) ++c->err->num_warnings;
}

} // namespace

jpeg_error_mgr* jpegErrors(jpegJump& err) {
    jpeg_error_mgr* mgr = jpeg_std_error(&err.mgr);
    mgr->error_exit = onError;
    mgr->emit_message = onMessage;
    return mgr;
}

} // namespace tarvelo
