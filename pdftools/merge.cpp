/*
 * Handles a merge request from upload to reply: the PDFs are saved, prepared and joined in the
 * work folder, and only a finished merge goes to the publisher. A step that fails answers with its
 * error and ends the request.
 */
#include "pdftools/merge.h"

#include "pdftools/prepare.h"
#include "server/publisher.h"
#include "server/reply.h"

void handleMerge(const request& r, httplib::Response& w) {
    auto in = saveUploads(r);
    if (!in) return jsonErr(w, in.error());
    if (in->paths.size() < 2) return jsonErr(w, error("add at least two PDFs to merge"));
    auto ctx = convCtx::start();
    // Keeps the opened documents, which mergePDFs takes over below.
    auto prepared = preparePDFs(ctx, in->paths, in->names, keepDocs::yes);
    if (!prepared) return jsonErr(w, prepared.error());
    const std::string merged = in->work->file("merged.pdf");
    if (auto m = mergePDFs(ctx, std::move(prepared->docs), in->paths, in->names, merged); !m)
        return jsonErr(w, error::wrap("merge failed: ", m.error()));
    const std::string dir = targetDir(*in);
    publisher pub;
    if (auto a = pub.add(merged, uniquePath(dir, baseName(in->names[0]) + " - merged.pdf")); !a)
        return jsonErr(w, a.error());
    replyResult(w, {pub.files, dir, withNotes(std::to_string(in->paths.size()) + " files merged", prepared->notes)});
}
