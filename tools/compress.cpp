/*
 * Compacts each uploaded PDF into the work folder and publishes either the result or the input,
 * then answers with the folder, the files and a note on the total sizes. Every file is added
 * before the single commit, so an error on one returns before anything is committed.
 */
#include "tools/compress.h"

#include <cstdio>

#include "base/names.h"
#include "base/placefile.h"
#include "base/readfile.h"
#include "base/text.h"
#include "pdftools/compact.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepare.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/inputs.h"

namespace tarvelo {

namespace {

// "1.0 MB → 512 KB (50% smaller)"
std::string sizeNote(int64_t before, int64_t after) {
    std::string note = human(before) + " \u2192 " + human(after);
    // The test of before also guards the division. 1000 bytes down to 600 gives 40%; equal or
    // larger totals fall through to the other note.
    if (before > 0 && after < before) {
        char pct[64];
        std::snprintf(pct, sizeof pct, " (%.0f%% smaller)",
                      100.0 * static_cast<double>(before - after) / static_cast<double>(before));
        return note + pct;
    }
    return note + " (already well optimized)";
}

// The "level" field; lossless when absent.
outcome<compressLevel> levelOf(const uploads& in) {
    std::string level = in.field("level");
    if (level.empty() || level == "lossless") return compressLevel::lossless;
    if (level == "smaller") return compressLevel::smaller;
    return fail("couldn't read level " + quote(level) + ": use lossless or smaller");
}

} // namespace

outcome<reply> handleCompress(const request& r) {
    auto job = takePDFs(r, [](const uploads& in) -> outcome<> {
        if (auto level = levelOf(in); !level) return level.error();
        return {};
    });
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    // The callback given to takePDFs has refused an unreadable level by now, so there is a value
    // to dereference.
    const compressLevel level = *levelOf(in);
    publisher pub([&](const std::string& p) { return countLockedPages(p, locks); }, r.gone);
    int64_t before = 0, after = 0;
    int recoded = 0;
    for (size_t i = 0; i < in.paths.size(); ++i) {
        // Named by index, so uploads that share a name don't overwrite each other here.
        std::string out = in.work->file("c" + std::to_string(i) + ".pdf");
        auto done = compactPDF(inputPart(*job, i, "compressing"), in.paths[i], out, level, job->lock(i));
        if (!done) return error::wrap("compressing " + quote(in.names[i]) + " failed: ", done.error());
        int64_t inSize = fileSize(in.paths[i]), outSize = fileSize(out);
        // The input goes out as it came when compacting didn't pay, unless
        // it had to be mended on the way or its protection made anew.
        bool useOut = outSize < inSize || done->mended || locks[i];
        // Images re-encoded in a result that isn't used don't count.
        if (useOut) recoded += done->recoded;
        if (auto ok = pub.add(useOut ? out : in.paths[i], uniquePath(dir, baseName(in.names[i]) + " - compressed.pdf"));
            !ok)
            return ok.error();
        before += inSize;
        // Counts what is really published: for 500 bytes in and 520 out, an unlocked file that
        // needed no mending adds 500, a locked one 520.
        after += useOut ? outSize : inSize;
    }
    if (auto done = pub.commit(); !done) return done.error();
    std::string note = withNotes(sizeNote(before, after), notes);
    if (recoded > 0) note += " \u00b7 images re-encoded: " + std::to_string(recoded);
    return result{pub.files, dir, note}.json();
}

} // namespace tarvelo
