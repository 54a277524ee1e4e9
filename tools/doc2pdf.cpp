/*
 * Turns uploaded office documents into PDFs in the target folder, one each or all merged into one.
 * The office suite writes its PDFs into the request's work folder, where they are checked before
 * the publisher commits them. The lists of paths, names, passwords, titles and made PDFs run in
 * parallel: index i means the same document in each. A step that fails ends the request before the
 * commit, which comes last.
 */
#include "tools/doc2pdf.h"

#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/mergepdf.h"
#include "pdftools/office.h"
#include "pdftools/pdfio.h"
#include "pdftools/preparer.h"
#include "server/intake.h"
#include "server/publisher.h"

namespace tarvelo {

namespace {

// The share of the work the office suite takes; checking (and combining)
// its PDFs takes the rest.
constexpr double convertedShare = 0.8;

// Stops at the first upload with another extension, before the work context is taken or the office
// suite is started.
outcome<> documentsOnly(const uploads& in) {
    for (size_t i = 0; i < in.paths.size(); ++i)
        if (!isOfficeDocument(extOf(in.paths[i])))
            return fail(quote(in.names[i]) +
                        " isn't a document this tool converts: it takes .docx, .doc, .odt, .rtf, .xlsx, .xls, .ods, "
                        ".csv, .pptx, .ppt and .odp files");
    return {};
}

} // namespace

outcome<reply> handleDocumentsToPDF(const request& r) {
    auto in = saveUploads(r);
    if (!in) return in.error();
    if (auto ok = documentsOnly(*in); !ok) return ok.error();
    const bool fitWidth = in->field("fitWidth") == "true";
    // One document has nothing to be combined with, so it takes the separate branch: letter.docx
    // becomes letter.pdf, not "letter - merged.pdf".
    const bool combine = in->field("combine") == "true" && in->paths.size() > 1;
    auto ctx = r.work();
    const auto passwords = in->passwords();
    std::vector<officeJob> jobs;
    std::vector<std::string> made, titles;
    for (size_t i = 0; i < in->paths.size(); ++i) {
        // Numbered names keep two uploads of the same name apart in the work folder.
        made.push_back(in->work->file("d" + std::to_string(i) + ".pdf"));
        titles.push_back(baseName(in->names[i]));
        jobs.push_back({in->paths[i], made.back(), in->names[i], passwords[i], fitWidth});
    }
    if (auto ok = officeToPDF(ctx.part(0, convertedShare, "converting"), jobs); !ok) return ok.error();

    const convCtx checking = ctx.part(convertedShare, 1, "checking");
    const std::string dir = targetDir(*in);
    publisher pub(countPages, r.gone);
    std::string note;
    if (combine) {
        // Each document's bookmark bears its name without its extension.
        preparer prep(checking, made, titles, std::vector<std::string>(made.size()), keepDocs::yes,
                      [](size_t i) { return i == 0 ? checkScope::document : checkScope::pages; });
        const std::string merged = in->work->file("merged.pdf");
        auto m = mergePDFs(checking, prep, made, titles, merged);
        // Asked before m is looked at, so that a PDF that failed its check is reported as such and
        // not as a failed merge.
        if (auto found = prep.finish(); !found) return found.error();
        if (!m) return error::wrap("couldn't combine the documents: ", m.error());
        if (auto a = pub.add(merged, uniquePath(dir, titles[0] + " - merged.pdf")); !a) return a.error();
        note = std::to_string(made.size()) + " documents converted into one PDF";
    } else {
        // The uploads' passwords went to the office suite with the jobs; the check gets an empty
        // one for each made PDF.
        if (auto found = preparePDFs(checking, made, titles, std::vector<std::string>(made.size())); !found)
            return found.error();
        std::vector<std::pair<std::string, std::string>> results;
        for (size_t i = 0; i < made.size(); ++i) results.emplace_back(made[i], uniquePath(dir, titles[i] + ".pdf"));
        if (auto a = pub.addAll(results); !a) return a.error();
        note = std::to_string(made.size()) + " document(s) converted";
    }
    if (auto done = pub.commit(); !done) return done.error();
    return result{pub.files, dir, note}.json();
}

} // namespace tarvelo
