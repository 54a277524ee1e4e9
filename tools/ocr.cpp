/*
 * Makes uploaded PDFs searchable by OCR and words the note that sums up the outcome. Each input is
 * read into a PDF of its own in the work folder and queued with the publisher, while its counts
 * are added to one total for the whole request. The commit follows the last input, so a failure on
 * one of them publishes none. The language and note helpers also serve the images tool.
 */
#include "tools/ocr.h"

#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/ocrpdf.h"
#include "pdftools/prepare.h"
#include "pdftools/pdfio.h"
#include "pdftools/recognise.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/inputs.h"

namespace tarvelo {

namespace {

std::string pagesWord(size_t n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

} // namespace

outcome<std::string> languagesOf(const uploads& in) {
    return installedLanguages(std::string(trimSpace(in.field("languages"))));
}

// The first part is there even at zero; the others appear only when they have something to tell.
// Two pages read and one without a scan give "2 pages made searchable · 1 page had no scanned
// image".
std::string ocrNote(const ocrCount& c) {
    std::vector<std::string> parts{pagesWord(c.read) + " made searchable"};
    if (c.turned) parts.push_back(pagesWord(c.turned) + " turned upright");
    if (c.hadText) parts.push_back(pagesWord(c.hadText) + " already had text");
    if (c.noScan) parts.push_back(pagesWord(c.noScan) + " had no scanned image");
    if (!c.unreadFilters.empty()) {
        std::string names;
        for (const auto& f : c.unreadFilters) names += (names.empty() ? "" : ", ") + f;
        parts.push_back("images in " + names + " can't be read yet");
    }
    std::string note;
    for (const auto& p : parts) note += (note.empty() ? "" : " \u00b7 ") + p;
    return note;
}

outcome<reply> handleOCR(const request& r) {
    // Checking the languages here makes a bad choice fail before any PDF is prepared. The value
    // itself is read again for the options below.
    auto job = takePDFs(r, [](const uploads& in) -> outcome<> {
        if (auto languages = languagesOf(in); !languages) return languages.error();
        return {};
    });
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    // The defaults differ: redo needs an explicit "true", while upright stays on unless the form
    // says "false".
    ocrOptions options{*languagesOf(in), in.field("redo") == "true", in.field("upright") != "false"};
    // Results keep their inputs' protection, so counting their pages needs the locks.
    publisher pub([&](const std::string& p) { return countLockedPages(p, locks); }, r.gone);
    ocrCount total;
    for (size_t i = 0; i < in.paths.size(); ++i) {
        // Numbered by input, so that uploads of the same name don't overwrite each other before
        // the commit.
        std::string out = in.work->file("s" + std::to_string(i) + ".pdf");
        auto count = ocrPDF(inputPart(*job, i, "reading"), in.paths[i], out, options, job->lock(i));
        if (!count) return error::wrap("making " + quote(in.names[i]) + " searchable failed: ", count.error());
        total.read += count->read;
        total.hadText += count->hadText;
        total.noScan += count->noScan;
        total.turned += count->turned;
        total.unreadFilters.insert(count->unreadFilters.begin(), count->unreadFilters.end());
        if (auto ok = pub.add(out, uniquePath(dir, baseName(in.names[i]) + " - searchable.pdf")); !ok)
            return ok.error();
    }
    if (auto done = pub.commit(); !done) return done.error();
    return result{pub.files, dir, withNotes(ocrNote(total), notes)}.json();
}

} // namespace tarvelo
