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
    std::vector<std::string> tokens;
    auto job = takePDFs(r, [&tokens](const uploads& in) -> outcome<> {
        std::string list(trimSpace(in.field("pages")));
        if (list.empty()) return {};
        auto parsed = pageSelection(list);
        if (!parsed) return fail("couldn't read page list " + quote(list));
        tokens = std::move(*parsed);
        return {};
    });
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    int64_t degrees = parseInt(in.field("degrees")).value_or(0);
    if (degrees == 0 || degrees % 90 != 0) degrees = 90;
    publisher pub([&](const std::string& p) { return countLockedPages(p, locks); }, r.gone);
    for (size_t i = 0; i < in.paths.size(); ++i) {
        std::string out = in.work->file("r" + std::to_string(i) + ".pdf");
        auto placed = rotatePDF(ctx, in.paths[i], out, degrees, tokens, job->lock(i));
        if (!placed)
            placed = fail(error::wrap("rotating " + quote(in.names[i]) + " failed: ", placed.error()));
        else
            placed = pub.add(out, uniquePath(dir, baseName(in.names[i]) + " - rotated.pdf"));
        if (!placed) return placed.error();
    }
    if (auto done = pub.commit(); !done) return done.error();
    return result{pub.files, dir, withNotes("rotated " + std::to_string(degrees) + "\u00b0", notes)}.json();
}

} // namespace tarvelo
