/*
 * Gives the PDF tools their common start and shares out the progress that follows. Uploads are
 * saved, the tool's own check sees the form, and only then is the work context taken and each PDF
 * prepared. The tool then asks for one slice of the remaining progress per input.
 */
#include "tools/inputs.h"

#include <algorithm>

#include "base/readfile.h"
#include "base/timelimit.h"
#include "pdftools/preparer.h"
#include "server/intake.h"

namespace tarvelo {

outcome<pdfInputs> takePDFs(const request& r, const std::function<outcome<>(const uploads&)>& check,
                            checkScope scope, keptLocks kept) {
    auto in = saveUploads(r);
    if (!in) return fail(in.error());
    if (check)
        if (auto ok = check(*in); !ok) return fail(ok.error());
    auto ctx = r.work();
    const convCtx checking = ctx.part(0, preparedShare);
    auto found = preparePDFs(checking, in->paths, in->names, in->passwords(), scope);
    if (!found) return fail(found.error());
    std::string dir = targetDir(*in);
    for (size_t i = 0; i < found->locks.size(); ++i)
        if (found->locks[i] && kept == keptLocks::yes) found->notes.push_back(keptNote(in->names[i]));
    return pdfInputs{std::move(*in), ctx, std::move(found->notes), std::move(dir), std::move(found->pages),
                     std::move(found->locks)};
}

convCtx inputPart(const pdfInputs& job, size_t i, const std::string& doing) {
    int64_t total = 0, before = 0;
    for (size_t k = 0; k < job.in.paths.size(); ++k) {
        // Counting at least one byte keeps the total above zero and gives an empty file a slice
        // too.
        int64_t size = std::max<int64_t>(fileSize(job.in.paths[k]), 1);
        if (k < i) before += size;
        total += size;
    }
    const int64_t mine = std::max<int64_t>(fileSize(job.in.paths[i]), 1);
    // Maps bytes done to progress after the preparation. With inputs of 100 and 300 bytes, the
    // second runs from 0.3 + 0.7 * 100 / 400 = 0.475 to 1.
    auto at = [&](int64_t bytes) {
        return preparedShare + (1 - preparedShare) * static_cast<double>(bytes) / static_cast<double>(total);
    };
    return job.ctx.part(at(before), at(before + mine), doing + " " + job.in.names[i]);
}

} // namespace tarvelo
