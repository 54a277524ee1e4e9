// Storing identical objects once: the same font embedded by every input of
// a merged document, the same logo image placed anew on every page.
#pragma once

#include <qpdf/QPDF.hh>

#include "base/error.h"
#include "base/timelimit.h"

namespace tarvelo {

// Finds streams, fonts and other resource objects that are equal in data
// and dictionary (after their own references are resolved the same way)
// and points every reference at the one that is kept; the others are then
// unreferenced and not written. Stops with the context's failure.
outcome<> shareDuplicates(QPDF& doc, const convCtx& ctx);

} // namespace tarvelo
