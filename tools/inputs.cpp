#include "tools/inputs.h"

#include "base/timelimit.h"
#include "pdftools/preparer.h"
#include "server/intake.h"

namespace tarvelo {

outcome<pdfInputs> takePDFs(const request& r, const std::function<outcome<>(const uploads&)>& check) {
    auto in = saveUploads(r);
    if (!in) return fail(in.error());
    if (check)
        if (auto ok = check(*in); !ok) return fail(ok.error());
    auto ctx = r.work();
    auto found = preparePDFs(ctx, in->paths, in->names, in->passwords());
    if (!found) return fail(found.error());
    std::string dir = targetDir(*in);
    for (size_t i = 0; i < found->locks.size(); ++i)
        if (found->locks[i]) found->notes.push_back(keptNote(in->names[i]));
    return pdfInputs{std::move(*in), ctx, std::move(found->notes), std::move(dir), std::move(found->pages),
                     std::move(found->locks)};
}

} // namespace tarvelo
