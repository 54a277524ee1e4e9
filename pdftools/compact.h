// The compacting rewrite behind Compress.
#pragma once

#include <string>

#include "base/error.h"
#include "base/timelimit.h"

// Rewrites input into output with identical fonts and images stored once,
// each page's resources cut to what its content uses, the catalog's
// "PieceInfo" left out, and only referenced objects written, packed into
// object streams. Image data, content and fonts are copied unchanged.
outcome<> compactPDF(const convCtx& ctx, const std::string& input, const std::string& output);
