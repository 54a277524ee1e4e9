/*
 * Opens a PDF so that its pages can be copied out, and writes chosen pages as documents of their
 * own. openSource prepares the input once; writePages then copies from it for part after part,
 * keeping in it the bookmark map that the first call needing one builds. writePlan runs a whole
 * list of parts and takes the source from sourcePerThread by the calling thread's id, so that no
 * two threads read the same QPDF.
 */
#include "pdftools/splitsource.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <optional>

#include "base/workqueue.h"
#include "pdftools/outline.h"
#include "pdftools/resources.h"
#include "pdftools/rotation.h"

namespace tarvelo {

outcome<source> openSource(const std::string& input) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    source src{std::move(*doc), nullptr, nullptr};
    auto ready = pdfCall([&]() -> outcome<> {
        normaliseRotations(*src.doc);
        QPDFPageDocumentHelper(*src.doc).pushInheritedAttributesToPage();
        cutResources(*src.doc, pagesSharingResources(src.doc->getAllPages()));
        // The helper refers to the QPDF, which lives on the heap behind doc, so moving the source
        // leaves that reference good.
        src.form = std::make_unique<QPDFAcroFormDocumentHelper>(*src.doc);
        return {};
    });
    if (!ready) return fail(ready.error());
    return src;
}

namespace {

// Below this many parts, the request's thread writes them all: opening the
// source again for another thread would cost more than it saves.
constexpr size_t sideBySideParts = 16;

} // namespace

outcome<> writePages(source& from, const std::vector<size_t>& picks, const std::string& output, const convCtx& ctx,
                     flush when, const protection* lock, partMarks marks) {
    return pdfCall([&]() -> outcome<> {
        QPDF& src = *from.doc;
        QPDF out;
        out.emptyPDF();
        // Pairs compare major first: 1.7 and 2.0 both exceed 1.5 and are declared in the
        // catalogue, as /1.7 and /2.0; 1.4 adds no key.
        if (auto [major, minor] = pdfVersion(src); std::pair(major, minor) > std::pair(1, 5))
            out.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/" + std::to_string(major) + "." +
                                                                           std::to_string(minor)));
        QPDFAcroFormDocumentHelper outForm(out);
        QPDFPageDocumentHelper outPages(out);
        const auto& pages = src.getAllPages();
        std::map<QPDFObjGen, QPDFObjectHandle> copies;
        for (size_t i : picks) {
            if (auto c = ctx.check(); !c) return c;
            outPages.addPage(QPDFPageObjectHelper(pages.at(i)), false);
            // With false the page is added at the end, so its copy is now the last one.
            QPDFObjectHandle copy = out.getAllPages().back();
            if (from.form->hasAcroForm()) outForm.fixCopiedAnnotations(copy, pages.at(i), *from.form);
            if (marks == partMarks::yes) copies.emplace(pages.at(i).getObjGen(), copy);
        }
        if (marks == partMarks::yes && !picks.empty()) {
            if (!from.marks) from.marks = std::make_unique<outlineMap>(src);
            // Picks may stand in any order: 7, 2, 4 gives 2 and 7.
            const auto [first, last] = std::minmax_element(picks.begin(), picks.end());
            setOutline(out, from.marks->itemsFor(out, *first, *last, copies));
        }
        return writePDF(out, output, ctx, when, lock);
    });
}

sourcePerThread::~sourcePerThread() {
    // The handles a source keeps go before the document they belong to.
    for (auto& [thread, src] : open_) {
        src.marks.reset();
        src.form.reset();
        closeLater(std::move(src.doc));
    }
}

// The lock covers the map alone, not the slow opening, so threads open their sources side by side.
// Only this thread adds an entry under its id, so nothing can slip in between the two locks. A
// std::map keeps its nodes in place, so the pointer holds while other threads add theirs.
outcome<source*> sourcePerThread::mine() {
    const auto me = std::this_thread::get_id();
    {
        std::lock_guard lock(mu_);
        if (auto it = open_.find(me); it != open_.end()) return &it->second;
    }
    auto src = openSource(input_);
    if (!src) return fail(src.error());
    std::lock_guard lock(mu_);
    return &open_.emplace(me, std::move(*src)).first->second;
}

outcome<> writePlan(const convCtx& ctx, sourcePerThread& sources, const std::vector<splitPart>& parts,
                    const protection* lock, partMarks marks) {
    auto write = [&](size_t k) -> outcome<> {
        auto src = sources.mine();
        if (!src) return fail(src.error());
        const double n = static_cast<double>(parts.size());
        // Parts get equal shares of the progress: k = 2 of 8 covers 0.25 to 0.375.
        const convCtx writing = ctx.part(static_cast<double>(k) / n, static_cast<double>(k + 1) / n,
                                         "part " + std::to_string(k + 1) + " of " + std::to_string(parts.size()));
        return writePages(**src, parts[k].pages, parts[k].path, writing, flush::later, lock, marks);
    };
    if (parts.size() < sideBySideParts) {
        for (size_t k = 0; k < parts.size(); ++k)
            if (auto ok = write(k); !ok) return ok;
        return {};
    }
    std::mutex mu;
    std::optional<std::pair<size_t, error>> failed;
    onEveryCore(parts.size(), [&](size_t k) {
        auto ok = write(k);
        if (ok) return true;
        std::lock_guard guard(mu);
        // The lowest index wins: when part 9 fails and then part 4, 4 replaces it.
        if (!failed || k < failed->first) failed.emplace(k, ok.error());
        return false;
    });
    if (failed) return fail(failed->second);
    return {};
}

} // namespace tarvelo
