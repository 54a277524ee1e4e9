// libjpeg's error plumbing shared by the JPEG header reader and the
// re-encoder: errors end in a longjmp, warnings are counted in
// num_warnings and never printed.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tarvelo {

struct jpegJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// Sets err up; the result goes into the codec's err before it is created.
jpeg_error_mgr* jpegErrors(jpegJump& err);

} // namespace tarvelo
