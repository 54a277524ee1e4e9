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

// How much of a document its tool carries into the results, and so how
// much of it the check reads. pages: the tool copies pages into new
// documents, with at most the outline, names, destinations, page labels,
// form and metadata; the document's logical structure (its accessibility
// tags), which a copied page leaves behind and which is often most of a
// document's objects, is neither read nor checked. objects: the tool
// writes every object again but its stream data only as stored, encrypted
// or decrypted (Protect, Unlock), so that data, which a reader decodes or
// not as it did before, isn't decoded here.
enum class checkScope { document, pages, objects };

// The lenient check of one PDF file (definition in check.cpp). A file that
// passes comes back opened, every object in scope already read, so that its
// user need not parse it again.
std::expected<std::unique_ptr<QPDF>, checkFailure> checkPDF(const convCtx& ctx, const std::string& path,
                                                            checkScope scope = checkScope::document);

// The same check of a document already open, such as one opened with its
// password; it comes back as it went in, or its failure.
std::expected<std::unique_ptr<QPDF>, checkFailure> checkOpenPDF(const convCtx& ctx, std::unique_ptr<QPDF> pdf,
                                                                checkScope scope = checkScope::document);

} // namespace tarvelo
