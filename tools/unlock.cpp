#include "tools/unlock.h"

#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/lockpdf.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepare.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/inputs.h"

namespace tarvelo {

outcome<reply> handleUnlock(const request& r) {
    auto job = takePDFs(r, {}, checkScope::objects, keptLocks::no);
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    // Saving an open PDF again would unlock nothing: the run is refused
    // before anything is written, as the results are saved all or none.
    for (size_t i = 0; i < in.paths.size(); ++i)
        if (!locks[i]) return error(quote(in.names[i]) + " has no password to remove");
    publisher pub(countPages, r.gone);
    std::vector<std::string> told;
    for (size_t i = 0; i < in.paths.size(); ++i) {
        std::string out = in.work->file("u" + std::to_string(i) + ".pdf");
        auto wrote = unlockPDF(inputPart(*job, i, "unlocking"), in.paths[i], out);
        if (!wrote) return error::wrap("unlocking " + quote(in.names[i]) + " failed: ", wrote.error());
        if (auto ok = pub.add(*wrote ? out : in.paths[i], uniquePath(dir, baseName(in.names[i]) + " - unlocked.pdf"));
            !ok)
            return ok.error();
        told.push_back(quote(in.names[i]) +
                       (locks[i]->user.empty() ? " had an owner password only" : " had a password to open"));
    }
    if (auto done = pub.commit(); !done) return done.error();
    told.insert(told.end(), notes.begin(), notes.end());
    const size_t n = in.paths.size();
    return result{pub.files, dir, withNotes("unlocked " + std::to_string(n) + (n == 1 ? " PDF" : " PDFs"), told)}.json();
}

} // namespace tarvelo
