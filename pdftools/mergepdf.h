// Merge PDF: the inputs joined into one document.
#pragma once

#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/preparer.h"

namespace tarvelo {

// Joins the inputs at paths, as prep hands them over, into out: the first is
// the base document, the others add their pages, form fields and name-tree
// entries, and each gets a closed top-level bookmark titled with its name
// as sent, less ".pdf"; the inputs' page labels carry over. names are the
// inputs' names as sent. A failed preparation ends the merge with that
// failure.
outcome<> mergePDFs(const convCtx& ctx, preparer& prep, const std::vector<std::string>& paths,
                    const std::vector<std::string>& names, const std::string& out);

// h, an object of src, copied into dst with everything it refers to.
QPDFObjectHandle copyFrom(QPDF& dst, QPDF& src, QPDFObjectHandle h);

// Adds src's name-tree entries (destinations, attachments, scripts, ...)
// whose names dst does not use yet, and its old-style /Dests.
void addNames(QPDF& dst, QPDF& src);

} // namespace tarvelo
