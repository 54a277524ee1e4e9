/*
 * Puts uploaded images into one PDF and, when asked, makes its text searchable by OCR. The pages
 * prepared from each upload are collected in upload order and built into a PDF in the work folder,
 * which OCR replaces with a searchable copy. Only the last of these is published. A single
 * unusable image fails the whole request, but not before the others have been looked at.
 */
#include "tools/imagestopdf.h"

#include <string>
#include <vector>

#include "base/limits.h"
#include "base/names.h"
#include "base/placefile.h"
#include "base/timelimit.h"
#include "pdftools/imagedoc.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepareimage.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "server/reply.h"
#include "tools/ocr.h"

namespace tarvelo {

outcome<reply> handleImagesToPDF(const request& r) {
    auto up = saveUploads(r);
    if (!up) return up.error();

    const bool ocr = up->field("ocr") == "true";
    std::string languages;
    if (ocr) {
        // Settled before any image is read, so that a bad choice of languages fails at once.
        auto chosen = languagesOf(*up);
        if (!chosen) return chosen.error();
        languages = *chosen;
    }

    auto ctx = r.work();
    const size_t n = up->names.size();
    std::vector<imageInput> images;
    // Every image is looked at, so that one reply names all that can't be used.
    std::vector<std::string> broken;
    for (size_t i = 0; i < n; ++i) {
        ctx.report(0.1 * static_cast<double>(i) / static_cast<double>(n),
                   "reading " + up->names[i] + " (" + std::to_string(i + 1) + " of " + std::to_string(n) + ")");
        // One upload may give several pages, so each gets only what the earlier ones left of the
        // page limit.
        auto pages = prepareImage(ctx, up->paths[i], up->names[i], documentPageLimit - images.size());
        if (!pages) {
            // The failure may mean that the whole request has to stop. Without this check, the
            // image would be blamed for it and the loop would go on.
            if (auto c = ctx.check(); !c) return c.error();
            broken.push_back(pages.error().text());
            continue;
        }
        images.insert(images.end(), pages->begin(), pages->end());
    }
    if (broken.size() == 1) return fail(broken[0]);
    if (!broken.empty()) {
        std::string all = std::to_string(broken.size()) + " images can't be used: " + broken[0];
        for (size_t i = 1; i < broken.size(); ++i) all += "; " + broken[i];
        return fail(all);
    }

    std::string doc = up->work->file("images.pdf");
    // Reading took the first tenth. Building runs on to 0.3 when OCR follows and takes the rest,
    // else to 1.
    const double built = ocr ? 0.3 : 1;
    if (auto made = buildImagePDF(ctx.part(0.1, built), images, up->field("pageSize"), doc); !made)
        return error::wrap("couldn't convert images: ", made.error());
    std::string note = std::to_string(images.size()) + " image(s) → 1 PDF";
    if (ocr) {
        std::string searchable = up->work->file("searchable.pdf");
        // Redo is off and turning pages upright is on. The PDF was just built here, so there is no
        // input protection to pass on.
        auto count = ocrPDF(ctx.part(built, 1), doc, searchable, {languages, false, true}, nullptr);
        if (!count) return error::wrap("couldn't make the text searchable: ", count.error());
        doc = searchable;
        note += " \u00b7 " + ocrNote(*count);
    }

    // n counts uploads, not pages: cat.png alone gives "cat.pdf", and with two more uploads "cat +
    // 2 more.pdf".
    std::string name = baseName(up->names[0]) + (n == 1 ? ".pdf" : " + " + std::to_string(n - 1) + " more.pdf");
    std::string dir = targetDir(*up);
    publisher pub(countPages, r.gone);
    if (auto saved = pub.add(doc, uniquePath(dir, name)); !saved) return saved.error();
    if (auto done = pub.commit(); !done) return done.error();
    return result{pub.files, dir, note}.json();
}

} // namespace tarvelo
