// What the ways of splitting share: the input opened once per thread that
// writes parts, and a part written as a document of its own.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/outline.h"
#include "pdftools/pdfio.h"
#include "pdftools/protection.h"
#include "pdftools/splitpdf.h"

namespace tarvelo {

// The source, ready for copying pages out of it: inherited attributes moved
// onto the pages and the resources that pages share cut to what each page
// uses, so that a copied page pulls in only its own fonts and images. Its
// form is looked at once for all the parts.
struct source {
    std::unique_ptr<QPDF> doc;
    std::unique_ptr<QPDFAcroFormDocumentHelper> form;
    std::unique_ptr<outlineMap> marks;  // read when the first part that keeps bookmarks asks
};

outcome<source> openSource(const std::string& input);

// Whether a part takes along the bookmarks that lead to its pages.
enum class partMarks { no, yes };

// Copies the pages (indexes into src's page list) into a new document at
// output, with their annotations and form fields, declaring src's version.
outcome<> writePages(source& from, const std::vector<size_t>& picks, const std::string& output, const convCtx& ctx,
                     flush when, const protection* lock, partMarks marks = partMarks::no);

// The sources of parts written side by side: a document is read by one
// thread at a time, so each thread that writes parts opens its own.
class sourcePerThread {
public:
    explicit sourcePerThread(const std::string& input) : input_(input) {}
    ~sourcePerThread();
    sourcePerThread(const sourcePerThread&) = delete;
    sourcePerThread& operator=(const sourcePerThread&) = delete;

    // The calling thread's source, opened on its first call.
    outcome<source*> mine();

private:
    const std::string input_;
    std::mutex mu_;
    std::map<std::thread::id, source> open_;
};

// Writes each part from sources, on every core when there are many, not
// flushed to the disk; the failure reported is that of the first part in
// order that failed, whatever the timing.
outcome<> writePlan(const convCtx& ctx, sourcePerThread& sources, const std::vector<splitPart>& parts,
                    const protection* lock, partMarks marks = partMarks::no);

} // namespace tarvelo
