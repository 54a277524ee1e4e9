/*
 * Turns pages of each uploaded PDF by one angle from the form. The page list is parsed once, while
 * the job is taken, but its tokens are resolved against each input's own page count, as one list
 * may run past the end of one file and not of another. Rotated work files go to the publisher, and
 * commit follows only when every input has succeeded.
 */
#include "tools/rotate.h"

#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/pages.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepare.h"
#include "pdftools/rotatepdf.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/inputs.h"

namespace tarvelo {

outcome<reply> handleRotate(const request& r) {
    std::string list;
    std::vector<std::string> tokens;
    auto job = takePDFs(r, [&](const uploads& in) -> outcome<> {
        list = trimSpace(in.field("pages"));
        // An empty list leaves tokens empty, which skips the check of chosen pages in the loop.
        if (list.empty()) return {};
        auto parsed = pageSelection(list);
        if (!parsed) return fail("couldn't read page list " + quote(list));
        tokens = std::move(*parsed);
        return {};
    });
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    // Zero stands for a missing or unreadable angle.
    int64_t degrees = parseInt(in.field("degrees")).value_or(0);
    // Whatever isn't a multiple of 90 becomes 90, and so does 0: 45 gives 90, while 180 and -90
    // pass unchanged.
    if (degrees == 0 || degrees % 90 != 0) degrees = 90;
    std::vector<std::string> told;
    publisher pub([&](const std::string& p) { return countLockedPages(p, locks); }, r.gone);
    for (size_t i = 0; i < in.paths.size(); ++i) {
        auto failed = [&](const error& why) { return error::wrap("rotating " + quote(in.names[i]) + " failed: ", why); };
        const auto count = static_cast<int64_t>(pages[i]);
        if (!tokens.empty()) {
            // A list that turns no page of a file refuses the whole run, as
            // the results are saved all or none.
            auto chosen = choosePages(tokens, count);
            if (!chosen) return failed(chosen.error());
            if (chosen->pages.empty())
                return error("none of the pages in " + quote(list) + " are in " + quote(in.names[i]) + " (" +
                             std::to_string(count) + (count == 1 ? " page)" : " pages)"));
            if (!chosen->pastEnd.empty()) told.push_back(pastEndNote(chosen->pastEnd, in.names[i], count));
        }
        std::string out = in.work->file("r" + std::to_string(i) + ".pdf");
        auto placed = rotatePDF(inputPart(*job, i, "rotating"), in.paths[i], out, degrees, tokens, job->lock(i));
        if (!placed)
            placed = fail(failed(placed.error()));
        else
            placed = pub.add(out, uniquePath(dir, baseName(in.names[i]) + " - rotated.pdf"));
        // Both branches above leave their outcome in placed, so this one test covers rotating as
        // well as adding to the publisher.
        if (!placed) return placed.error();
    }
    if (auto done = pub.commit(); !done) return done.error();
    told.insert(told.end(), notes.begin(), notes.end());
    return result{pub.files, dir, withNotes("rotated " + std::to_string(degrees) + "\u00b0", told)}.json();
}

} // namespace tarvelo
