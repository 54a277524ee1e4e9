// Images stored without any compression: the writer leaves image data as
// it is stored, so they are deflated here, their samples unchanged.
#pragma once

#include <qpdf/QPDF.hh>

#include "base/error.h"
#include "base/timelimit.h"

namespace tarvelo {

// Gives every unfiltered image a FlateDecode filter, with PNG predictors
// where its rows are whole, when that makes it smaller. Stops with the
// context's failure.
outcome<> flateRawImages(QPDF& pdf, const convCtx& ctx);

} // namespace tarvelo
