#include "tools/merge.h"

#include "pdftools/mergepdf.h"

#include "base/names.h"
#include "base/placefile.h"
#include "base/timelimit.h"
#include "pdftools/pdfio.h"
#include "pdftools/preparer.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/inputs.h"

namespace tarvelo {

outcome<reply> handleMerge(const request& r) {
    auto in = saveUploads(r);
    if (!in) return in.error();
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
    auto m = mergePDFs(ctx.part(preparedShare, 1), prep, in->paths, in->names, merged);
    auto found = prep.finish();
    if (!found) return found.error();
    if (!m) return error::wrap("merge failed: ", m.error());
    const std::string dir = targetDir(*in);
    publisher pub([&](const std::string& p) { return countLockedPages(p, found->locks); }, r.gone);
    if (auto a = pub.add(merged, uniquePath(dir, baseName(in->names[0]) + " - merged.pdf")); !a)
        return a.error();
    if (auto done = pub.commit(); !done) return done.error();
    if (auto kept = firstProtected(found->locks)) found->notes.push_back(keptNote(in->names[*kept]));
    return result{pub.files, dir, withNotes(std::to_string(in->paths.size()) + " files merged", found->notes)}.json();
}

} // namespace tarvelo
