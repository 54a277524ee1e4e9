/*
 * Draws running numbers on the chosen pages of each input PDF. The form is read once for the whole
 * job. Each input then gets a small PDF of labels, whose measurements become stamp positions, and
 * the stamper combines labels and input into a work file. Numbering starts again at the form's
 * first number for each input. The publisher commits after the loop, so an error in any input
 * returns before that.
 */
#include "tools/pagenumbers.h"

#include <algorithm>
#include <cmath>

#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/pages.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepare.h"
#include "pdftools/stamp.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "textpdf/labels.h"
#include "tools/chosenpages.h"
#include "tools/inputs.h"

namespace tarvelo {

namespace {

// Leaves ample room in int64_t for adding a page count to the first number.
constexpr int64_t largestStart = 999999999;
// A page number is a short line; a longer format is a mistake, and drawn on
// every page it would cost dearly.
constexpr size_t longestFormat = 200;

// What the form asks for, checked before any input is looked at.
struct numbering {
    // These defaults stand for each field the user leaves empty.
    spotPosition position = spotPosition::bottomCenter;
    std::string format = "{n}";
    int64_t start = 1;
    std::string list;
    std::vector<std::string> tokens;
    double size = 10;
    double margin = 28;
};

// A number field in [low, high]; empty or not a number gives fallback.
double sizeField(const std::string& field, double fallback, double low, double high) {
    const auto v = parseDecimal(trimSpace(field));
    // NaN compares false with both bounds, so std::clamp would not catch it.
    if (!v || std::isnan(*v)) return fallback;
    // A number out of range moves to the nearer bound and is not refused: a fontSize of 100
    // becomes 72, and 2 becomes 4.
    return std::clamp(*v, low, high);
}

// A bad position, format, first number or page list is refused, whereas the two sizes fall back or
// are clamped.
outcome<numbering> readForm(const uploads& in) {
    numbering n;
    if (auto name = trimSpace(in.field("position")); !name.empty()) {
        auto spot = spotNamed(name);
        if (!spot) return fail("unknown position " + quote(name));
        n.position = *spot;
    }
    // The format is not trimmed, so blanks at its ends stay in the label.
    if (auto format = in.field("format"); !format.empty()) n.format = format;
    if (toRunes(n.format).size() > longestFormat)
        return fail("the format is longer than " + std::to_string(longestFormat) + " characters");
    if (n.format.find("{n}") == std::string::npos)
        return fail("the format " + quote(n.format) + " has no {n} where the page number goes");
    if (auto start = trimSpace(in.field("start")); !start.empty()) {
        auto v = parseInt(start);
        if (!v || *v < 0 || *v > largestStart)
            return fail("the first number " + quote(start) + " is not a whole number from 0 to " +
                        std::to_string(largestStart));
        n.start = *v;
    }
    n.list = trimSpace(in.field("pages"));
    if (!n.list.empty()) {
        auto parsed = pageSelection(n.list);
        if (!parsed) return fail("couldn't read page list " + quote(n.list));
        n.tokens = std::move(*parsed);
    }
    n.size = sizeField(in.field("fontSize"), 10, 4, 72);
    n.margin = sizeField(in.field("margin"), 28, 0, 288);
    return n;
}

error numberingFailed(const std::string& name, const error& why) {
    return error::wrap("numbering the pages of " + quote(name) + " failed: ", why);
}

// The format with every {n} and {total} filled in.
std::u32string labelText(const std::string& format, int64_t n, int64_t total) {
    // One pass over the format's bytes; a brace that opens neither mark is copied as it is. With n
    // 5 and total 7, "{n} of {total}" gives "5 of 7".
    std::string out;
    for (size_t i = 0; i < format.size();) {
        if (format.compare(i, 3, "{n}") == 0) {
            out += std::to_string(n);
            i += 3;
        } else if (format.compare(i, 7, "{total}") == 0) {
            out += std::to_string(total);
            i += 7;
        } else {
            out += format[i++];
        }
    }
    return toRunes(out);
}

} // namespace

outcome<reply> handlePageNumbers(const request& r) {
    numbering form;
    auto job = takePDFsAndForm(r, form, readForm);
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    std::vector<std::string> told;
    int missing = 0;
    // Pages of the results are counted with the inputs' locks, as stampPages is handed those locks
    // too.
    publisher pub([&](const std::string& p) { return countLockedPages(p, locks); }, r.gone);
    for (size_t i = 0; i < in.paths.size(); ++i) {
        auto failed = [&](const error& why) { return numberingFailed(in.names[i], why); };
        auto chosen = chosenPages(form.tokens, form.list, static_cast<int64_t>(pages[i]), in.names[i], told);
        if (!chosen) return chosen.error();
        // The total is the last number drawn, not the page count: three chosen pages from a start
        // of 5 get 5, 6 and 7, with a total of 7.
        const int64_t total = form.start + static_cast<int64_t>(chosen->size()) - 1;
        std::vector<std::u32string> labels;
        for (size_t k = 0; k < chosen->size(); ++k)
            labels.push_back(labelText(form.format, form.start + static_cast<int64_t>(k), total));
        const convCtx part = inputPart(*job, i, "numbering");
        const std::string labelsPath = in.work->file("labels" + std::to_string(i) + ".pdf");
        // Labels take the first tenth of this input's share of the work, stamping the rest.
        auto drawn = writeLabels(part.part(0, 0.1), labelsPath, labels, form.size);
        if (!drawn) return failed(drawn.error());
        // Each input uses the same format, so the largest count is told and not the sum.
        missing = std::max(missing, drawn->missing);
        std::vector<stampSpot> spots;
        for (size_t k = 0; k < chosen->size(); ++k) {
            const labelMetrics& m = drawn->labels[k];
            // Chosen pages count from 1 and the stamp's page index from 0, so page 3 becomes 2.
            // Labels were built in the order of chosen, so k finds both the page and its label.
            spots.push_back({static_cast<size_t>((*chosen)[k] - 1), k, form.position, {m.width, m.ascent, m.descent},
                             m.x, m.y, form.margin});
        }
        std::string out = in.work->file("n" + std::to_string(i) + ".pdf");
        if (auto stamped = stampPages(part.part(0.1, 1), in.paths[i], labelsPath, out, spots, job->lock(i)); !stamped)
            return failed(stamped.error());
        if (auto saved = pub.add(out, uniquePath(dir, baseName(in.names[i]) + " - numbered.pdf")); !saved)
            return saved.error();
    }
    if (auto done = pub.commit(); !done) return done.error();
    if (missing > 0)
        told.push_back(std::to_string(missing) + " character(s) of the format have no font on this PC and show as ?");
    told.insert(told.end(), notes.begin(), notes.end());
    return result{pub.files, dir, withNotes("page numbers added", told)}.json();
}

} // namespace tarvelo
