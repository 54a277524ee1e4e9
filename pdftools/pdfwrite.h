// Writing a document the way every PDF tool here writes one: compressed
// object streams with a cross-reference stream, an information dictionary
// with the dates and producer, stream data passed through unchanged, cut
// short when the request's time runs out, and never a partial file.
#pragma once

#include <qpdf/QPDF.hh>

#include <string>

#include "server/error.h"
#include "server/intake.h"

outcome<> writePDF(const convCtx& ctx, QPDF& pdf, const std::string& path);
