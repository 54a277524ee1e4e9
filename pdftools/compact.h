// The compacting rewrite behind Compress.
#pragma once

#include <string>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"

namespace tarvelo {

enum class compressLevel {
    lossless,  // every sample kept
    smaller,   // images re-encoded as well
};

// Rewrites input into output with identical fonts and images stored once,
// each page's resources cut to what its content uses, the catalog's
// "PieceInfo" left out, images stored without compression deflated, and
// only referenced objects written, packed into object streams. Content and
// fonts are copied unchanged; at the smaller level, large or photographic
// images are re-encoded too. The output is encrypted with lock when given.
struct compacted {
    int recoded = 0;        // images re-encoded
    bool mended = false;    // rotations put right: the input is no result even when smaller
};
outcome<compacted> compactPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                              compressLevel level = compressLevel::lossless, const protection* lock = nullptr);

} // namespace tarvelo
