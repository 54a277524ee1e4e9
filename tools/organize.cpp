/*
 * Builds one PDF from pages of the uploads, following the form's plan. The plan is read against
 * the number of uploads first; then the organizer works through a preparer that checks the inputs,
 * and the publisher takes the result last. Commit is reached only when the inputs, the page
 * copying and the adding of the new file have all succeeded.
 */
#include "tools/organize.h"

#include "base/names.h"
#include "base/placefile.h"
#include "base/timelimit.h"
#include "pdftools/organizepdf.h"
#include "pdftools/pdfio.h"
#include "pdftools/preparer.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "tools/inputs.h"

namespace tarvelo {

outcome<reply> handleOrganize(const request& r) {
    auto in = saveUploads(r);
    if (!in) return in.error();
    // A plan that can't work is refused before any input is examined.
    auto plan = readPlan(in->field("plan"), in->paths.size());
    if (!plan) return plan.error();
    auto ctx = r.work();
    const auto passwords = in->passwords();
    const convCtx checking = ctx.part(0, preparedShare);
    // The result is made of copied pages: no input's logical structure goes with them.
    preparer prep(checking, in->paths, in->names, passwords, keepDocs::yes,
                  [](size_t) { return checkScope::pages; });
    const std::string organized = in->work->file("organized.pdf");
    auto made = organizePDF(ctx.part(preparedShare, 1), prep, *plan, in->names, organized);
    // Finish is called before made is tested, so an error it reports about the inputs wins over
    // the organizer's own.
    auto found = prep.finish();
    if (!found) return found.error();
    if (!made) return made.error();
    const std::string dir = targetDir(*in);
    publisher pub([&](const std::string& p) { return countLockedPages(p, found->locks); }, r.gone);
    if (auto a = pub.add(organized, uniquePath(dir, baseName(in->names[0]) + " - organized.pdf")); !a)
        return a.error();
    if (auto done = pub.commit(); !done) return done.error();
    // One note is enough however many inputs are protected: it names the first of them.
    if (auto kept = firstProtected(found->locks)) found->notes.push_back(keptNote(in->names[*kept]));
    const size_t n = plan->size();
    return result{pub.files, dir, withNotes(std::to_string(n) + (n == 1 ? " page" : " pages") + " arranged",
                                            found->notes)}.json();
}

} // namespace tarvelo
