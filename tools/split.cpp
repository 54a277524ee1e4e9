/*
 * Splits uploaded PDFs, either into one extract per input or into a folder of parts per input. One
 * form governs all inputs: on each pass the loop picks the branch for its mode, and the modes
 * other than extract and every-N go on to splitInFolder. The branches write work files and
 * register them with one shared publisher. Commit comes last, so an error in any input returns
 * before it.
 */
#include "tools/split.h"

#include <algorithm>
#include <filesystem>

#include "base/folders.h"
#include "base/limits.h"
#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "base/timelimit.h"
#include "pdftools/pages.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepare.h"
#include "pdftools/splitpdf.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/inputs.h"
#include "tools/splitmodes.h"

namespace tarvelo {

namespace {

// One input in extract mode: its extract, saved as "<name> - pages <list>.pdf".
// Pages of the list past the input's end are told in told.
outcome<> extractOne(const convCtx& ctx, const uploads& in, size_t i, int64_t count, const splitForm& form,
                     publisher& pub, const std::string& dir, std::vector<std::string>& told, const protection* lock) {
    auto failed = [&](const error& why) { return fail(error::wrap("extract from " + quote(in.names[i]) + " failed: ", why)); };
    // In extract mode readSplitForm succeeds with exactly one group, so front() is valid here.
    const auto& tokens = form.groups.front().tokens;
    // Resolved here to learn which pages lie past the end; extractPDF is given the tokens, not
    // this result.
    auto chosen = choosePages(tokens, count);
    if (!chosen) return failed(chosen.error());
    std::string out = in.work->file("x" + std::to_string(i) + ".pdf");
    if (auto ok = extractPDF(ctx, in.paths[i], out, tokens, lock); !ok) return failed(ok.error());
    std::string label = listLabel(form.text);
    if (auto ok = pub.add(out, uniquePath(dir, baseName(in.names[i]) + " - pages " + label + ".pdf")); !ok) return ok;
    if (!chosen->pastEnd.empty()) told.push_back(pastEndNote(chosen->pastEnd, in.names[i], count));
    return {};
}

// The span of every-N mode: at least 1.
int64_t spanOf(const uploads& in) { return std::max<int64_t>(1, parseInt(in.field("span")).value_or(1)); }

// Every-N mode is refused before any part is written when its parts, over
// all inputs, would be more than one result may hold.
outcome<> checkPartCount(const uploads& in, const std::vector<size_t>& pages) {
    const auto n = static_cast<uint64_t>(spanOf(in));
    uint64_t parts = 0;
    // Rounds up: 10 pages by 3 make three full parts and one with the last page, so 4.
    for (size_t count : pages) parts += count / n + (count % n != 0);
    if (parts <= resultFileLimit) return {};
    return fail("splitting every " + std::to_string(n) + " page(s) would make " + std::to_string(parts) +
                " files, more than one result may hold (limit " + std::to_string(resultFileLimit) +
                "). Choose a larger span or a page range");
}

// One input in every-N mode: its parts, saved in a new "<name> - split"
// folder in the byte-wise order of their work names.
outcome<> splitOne(const convCtx& ctx, const uploads& in, size_t i, publisher& pub, const std::string& dir,
                   const protection* lock) {
    const int64_t n = spanOf(in);
    // Each input has its own work folder, numbered by i, so the listing below finds the parts of
    // this input alone.
    std::string sub = in.work->file("split" + std::to_string(i));
    if (auto ok = makeFolders(sub); !ok) return ok;
    if (auto ok = splitPDF(ctx, in.paths[i], sub, n, lock); !ok)
        return fail(error::wrap("split of " + quote(in.names[i]) + " failed: ", ok.error()));
    std::vector<std::string> parts;
    std::error_code ec;
    // With ec given, a folder that can't be opened yields an empty range, which the test for no
    // parts then reports.
    for (auto& e : std::filesystem::directory_iterator(sub, ec))
        if (e.path().extension() == ".pdf") parts.push_back(e.path().string());
    if (parts.empty()) return fail("split of " + quote(in.names[i]) + " produced no files");
    // A directory listing has no promised order.
    std::sort(parts.begin(), parts.end());
    std::string name = baseName(in.names[i]);
    std::vector<std::pair<std::string, std::string>> results;
    for (const auto& part : parts) {
        std::string file = std::filesystem::path(part).filename().string();
        // Drops the 4 characters of ".pdf", which the extension test above guarantees.
        file.resize(file.size() - 4);
        // Takes what follows the last underscore: a stem of "a_4-6" gives "4-6". Without an
        // underscore, npos + 1 wraps to 0 and the whole stem is the label.
        std::string label = file.substr(file.find_last_of('_') + 1);
        results.emplace_back(part, name + " - page " + label + ".pdf");
    }
    return saveParts(pub, dir, name, std::move(results));
}

} // namespace

outcome<reply> handleSplit(const request& r) {
    splitForm form;
    auto job = takePDFs(r, [&](const uploads& in) -> outcome<> {
        auto read = readSplitForm(in);
        if (!read) return fail(read.error());
        form = std::move(*read);
        return {};
    }, checkScope::pages);
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    using mode = splitForm::mode;
    // This check needs the page counts, which come with the job, so it can't run while the form is
    // read.
    if (form.how == mode::every)
        if (auto ok = checkPartCount(in, pages); !ok) return ok.error();
    std::vector<std::string> told;
    publisher pub([&](const std::string& p) { return countLockedPages(p, locks); }, r.gone);
    for (size_t i = 0; i < in.paths.size(); ++i) {
        const convCtx part = inputPart(*job, i, "splitting");
        const auto count = static_cast<int64_t>(pages[i]);
        auto placed = form.how == mode::extract ? extractOne(part, in, i, count, form, pub, dir, told, job->lock(i))
                      : form.how == mode::every ? splitOne(part, in, i, pub, dir, job->lock(i))
                                                : splitInFolder(part, {in, i, count, job->lock(i)}, form, pub, dir, told);
        if (!placed) return placed.error();
    }
    if (auto done = pub.commit(); !done) return done.error();
    // A single input split into parts has one folder, the last one made, and the reply names it.
    // Extracts, and parts of several inputs, are answered with the target folder that holds them
    // all.
    std::string replyDir = form.how != mode::extract && in.paths.size() == 1 ? pub.dirs.back() : dir;
    told.insert(told.end(), notes.begin(), notes.end());
    return result{pub.files, replyDir, withNotes(std::to_string(pub.files.size()) + " file(s) created", told)}.json();
}

} // namespace tarvelo
