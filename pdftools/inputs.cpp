/*
 * Turns a request's uploads into prepared PDFs, running the caller's optional check once they are
 * saved but before any is prepared.
 */
#include "pdftools/inputs.h"

#include "pdftools/prepare.h"

outcome<pdfInputs> takePDFs(const request& r, const std::function<outcome<>(const uploads&)>& check) {
    auto in = saveUploads(r);
    if (!in) return fail(in.error());
    if (check)
        if (auto ok = check(*in); !ok) return fail(ok.error());
    auto ctx = convCtx::start();
    auto prepared = preparePDFs(ctx, in->paths, in->names, keepDocs::no);
    if (!prepared) return fail(prepared.error());
    // Worked out first, as the return statement moves *in away.
    std::string dir = targetDir(*in);
    return pdfInputs{std::move(*in), ctx, std::move(prepared->notes), std::move(dir)};
}
