// Merge PDF: the inputs joined into one document.
#pragma once

#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/preparer.h"

namespace tarvelo {

// The bookmarks of the merged document: a closed one per input above the
// input's own, the inputs' own side by side, or none.
enum class mergeMarks { files, keep, none };

struct mergeOptions {
    mergeMarks marks = mergeMarks::files;
    // A blank page after each input of an odd number of pages but the
    // last, so that every input starts on a front side when printed on
    // both sides.
    bool blankAfterOdd = false;
    // Two inputs, the front sides and the back sides of a scan: their
    // pages taken one from each in turn, the longer one's rest at the end.
    bool alternate = false;
    bool reverseSecond = true;  // alternate: the back sides come last page first
};

// Joins the inputs at paths, as prep hands them over, into out: the first is
// the base document, the others add their pages, form fields and name-tree
// entries, and the bookmarks are as how says, an input's own titled with
// its name as sent, less ".pdf"; the inputs' page labels carry over, but
// for pages that alternate. names are the inputs' names as sent. A failed
// preparation ends the merge with that failure.
outcome<> mergePDFs(const convCtx& ctx, preparer& prep, const std::vector<std::string>& paths,
                    const std::vector<std::string>& names, const std::string& out, const mergeOptions& how = {});

// h, an object of src, copied into dst with everything it refers to.
QPDFObjectHandle copyFrom(QPDF& dst, QPDF& src, QPDFObjectHandle h);

// Adds src's name-tree entries (destinations, attachments, scripts, ...)
// whose names dst does not use yet, and its old-style /Dests.
void addNames(QPDF& dst, QPDF& src);

} // namespace tarvelo
