#include "tools/merge.h"

#include "pdftools/mergepdf.h"

#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "base/timelimit.h"
#include "pdftools/pdfio.h"
#include "pdftools/preparer.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/inputs.h"

namespace tarvelo {

namespace {

// The form's choices; a value the page doesn't send counts as the default.
mergeOptions readOptions(const uploads& in) {
    mergeOptions how;
    const std::string marks = in.field("bookmarks");
    how.marks = marks == "keep" ? mergeMarks::keep : marks == "none" ? mergeMarks::none : mergeMarks::files;
    how.blankAfterOdd = in.field("blankAfterOdd") == "true";
    how.alternate = in.field("mode") == "alternate";
    how.reverseSecond = in.field("reverseSecond") != "false";
    return how;
}

// Alternate pages tells when one side had pages the other had not.
std::string unevenNote(const std::vector<std::string>& names, const std::vector<size_t>& pages) {
    if (pages[0] == pages[1]) return "";
    const size_t longer = pages[0] > pages[1] ? 0 : 1, more = pages[longer] - pages[1 - longer];
    return quote(names[longer]) + " has " + std::to_string(more) + (more == 1 ? " page" : " pages") + " more than " +
           quote(names[1 - longer]) + ": " + (more == 1 ? "it follows" : "they follow") + " at the end";
}

} // namespace

outcome<reply> handleMerge(const request& r) {
    auto in = saveUploads(r);
    if (!in) return in.error();
    const mergeOptions how = readOptions(*in);
    if (how.alternate && in->paths.size() != 2)
        return fail("alternate pages takes exactly two PDFs, the front sides and then the back sides (" +
                    std::to_string(in->paths.size()) + (in->paths.size() == 1 ? " was" : " were") + " added)");
    if (in->paths.size() < 2) return fail("add at least two PDFs to merge");
    auto ctx = r.work();
    // The merge takes each input as soon as it is prepared; a failed
    // preparation is reported as such, ahead of any failure of the merge.
    const auto passwords = in->passwords();
    const convCtx checking = ctx.part(0, preparedShare);
    // The first input is the result's skeleton; of the others only what
    // goes with their pages is carried over.
    preparer prep(checking, in->paths, in->names, passwords, keepDocs::yes,
                  [](size_t i) { return i == 0 ? checkScope::document : checkScope::pages; });
    const std::string merged = in->work->file("merged.pdf");
    auto m = mergePDFs(ctx.part(preparedShare, 1), prep, in->paths, in->names, merged, how);
    auto found = prep.finish();
    if (!found) return found.error();
    if (!m) return error::wrap("merge failed: ", m.error());
    const std::string dir = targetDir(*in);
    publisher pub([&](const std::string& p) { return countLockedPages(p, found->locks); }, r.gone);
    if (auto a = pub.add(merged, uniquePath(dir, baseName(in->names[0]) + " - merged.pdf")); !a)
        return a.error();
    if (auto done = pub.commit(); !done) return done.error();
    if (auto kept = firstProtected(found->locks)) found->notes.push_back(keptNote(in->names[*kept]));
    if (how.alternate)
        if (auto uneven = unevenNote(in->names, found->pages); !uneven.empty()) found->notes.insert(found->notes.begin(), uneven);
    return result{pub.files, dir, withNotes(std::to_string(in->paths.size()) + " files merged", found->notes)}.json();
}

} // namespace tarvelo
