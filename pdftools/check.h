#pragma once

#include <qpdf/QPDF.hh>

#include <expected>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/timelimit.h"

namespace tarvelo {

struct checkFailure {
    error why;
    bool password = false;  // the document needs a password we don't have
    bool tooManyPages = false;  // more pages than documentPageLimit
    bool brokenTree = false;    // a page tree that no repair makes usable
};

// The lenient check of one PDF file (definition in check.cpp). A file that
// passes comes back opened, every object already read, so that its user
// need not parse it again.
std::expected<std::unique_ptr<QPDF>, checkFailure> checkPDF(const convCtx& ctx, const std::string& path);

} // namespace tarvelo
