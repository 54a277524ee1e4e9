// The one way this program calls qpdf: every document opens from the
// library's defaults with its recovery of damaged files on and its warnings
// kept off the console, a password only when the user gave one for that
// file, every write goes to a temporary name first, and library exceptions
// end as error values.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"

namespace tarvelo {

// Runs body at the library boundary: an exception becomes an error. The
// library's own failures keep their detail without the work-folder path
// that it puts in front, since the message may reach the user.
template <class F>
auto pdfCall(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const QPDFExc& e) {
        return fail(error(e.getMessageDetail()));
    } catch (const std::exception& e) {
        return fail(error(e.what()));
    }
}

// Opens the document, with password when one is given; the library's
// exceptions go through, for callers that tell them apart.
std::unique_ptr<QPDF> readPDF(const std::string& path, const std::string& password = "");

// readPDF with its exceptions turned into errors.
outcome<std::unique_ptr<QPDF>> openPDF(const std::string& path, const std::string& password = "");

// Frees the documents, in order, on the shared pool: taking apart a large
// document takes a while, and no reply needs to wait for it.
void closeLater(std::vector<std::unique_ptr<QPDF>> docs);
void closeLater(std::unique_ptr<QPDF> doc);

// The version the document declares: the header's, or the catalog's
// "Version" where that is higher. As {major, minor}.
std::pair<int, int> pdfVersion(QPDF& pdf);

// Whether a write flushes its file to the disk, or leaves that to whoever
// places it, to be done for many files at once.
enum class flush { now, later };

// Writes pdf to path with object and cross-reference streams, stamping the
// information dictionary of documents below 2.0; image streams are written
// as they are stored, encrypted with lock when one is given, else not at
// all. The write stops with the context's failure when its time runs out;
// nothing is left at path then.
outcome<> writePDF(QPDF& pdf, const std::string& path, const convCtx& ctx, flush when = flush::now,
                   const protection* lock = nullptr);

// The number of pages, read with the library's defaults: the count the
// page tree declares, or the pages found in it when it declares none.
outcome<int> countPages(const std::string& path);

// countPages of a result that may be protected with the user password of
// one of locks: each is tried in turn after none.
outcome<int> countLockedPages(const std::string& path, const std::vector<std::optional<protection>>& locks);

} // namespace tarvelo
