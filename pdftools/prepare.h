// Every PDF input passes through here before a tool works on it: the header
// version relaxed, a lenient check, password detection and decryption, two
// repair levels.
#pragma once

#include <qpdf/QPDF.hh>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/check.h"
#include "pdftools/protection.h"

namespace tarvelo {

// What one repair level removes; the page entries follow from catalog.
struct repairLevel {
    std::string label;
    std::vector<std::string> catalog;  // entries of the document catalog
    std::vector<std::string> names;    // entries of the catalog's "Names" dictionary
};

// The two levels, tried in order; each removes a superset of the one before.
const std::vector<repairLevel>& repairLevels();

// Raises a "%PDF-1.0".."%PDF-1.6" header to 1.7, in place.
outcome<> relaxPDFVersion(const std::string& path);

// One prepared input: the note ("" when it passed unchanged), the
// document as the check opened it, its number of pages, and the protection
// that the PDFs made from it keep.
struct preparedPDF {
    std::string note;
    std::unique_ptr<QPDF> doc;
    size_t pages = 0;
    std::optional<protection> lock;
};

// A tool's summary line: the sentence, then " · " and the notes of rescued
// inputs joined with "; " when there are any.
std::string withNotes(std::string sentence, const std::vector<std::string>& notes);

// Prepares one input. On success the file at path is the input, its
// decrypted copy (when it needs the password given) or its rescued copy,
// and doc is that file opened, what scope names of it read. A file that
// isn't a PDF, or that has no page that can be read, is refused by name.
outcome<preparedPDF> preparePDF(const convCtx& ctx, const std::string& path, const std::string& name,
                                const std::string& password = "", checkScope scope = checkScope::document);

// Writes to out a copy of in without what level names.
outcome<> stripPDF(const convCtx& ctx, const std::string& in, const std::string& out, const repairLevel& level);

// Removes the level's page entries from every page of pdf.
void stripPageEntries(const convCtx& ctx, QPDF& pdf, const repairLevel& level);

// The part of an error's text worth showing: at most 160 bytes plus "…".
std::string shortErr(const error& e);

} // namespace tarvelo
