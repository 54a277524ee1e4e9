// The result starts empty and takes only the pages the plan names. qpdf
// turns every reference to a page it did not copy into null, so links,
// bookmarks and named destinations that lead to left-out pages lose their
// target instead of dragging those pages along.
#include "pdftools/organizepdf.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <nlohmann/json.hpp>

#include <climits>
#include <map>
#include <memory>
#include <set>

#include "base/limits.h"
#include "base/text.h"
#include "pdftools/mergepdf.h"
#include "pdftools/outline.h"
#include "pdftools/pdfio.h"
#include "pdftools/rotatepdf.h"
#include "pdftools/rotation.h"

namespace tarvelo {

namespace {

std::string entry(size_t i) { return "page plan entry " + std::to_string(i + 1) + ": "; }

// Copies src's pages that the plan uses (numbers from 1) into dst, with
// their annotations. The annotations wait until every page is across: a
// link copied ahead of the page it leads to would lose its target.
using pageCopies = std::map<int64_t, QPDFObjectHandle>;

outcome<pageCopies> copyPages(QPDF& dst, QPDFAcroFormDocumentHelper& form, QPDF& src, const std::set<int64_t>& used,
                              const convCtx& ctx) {
    normaliseRotations(src);
    QPDFPageDocumentHelper(src).pushInheritedAttributesToPage();
    const auto& pages = src.getAllPages();
    pageCopies copies;
    std::vector<QPDFObjectHandle> annots;
    for (int64_t p : used) {
        QPDFObjectHandle page = pages.at(static_cast<size_t>(p - 1));
        annots.push_back(page.getKey("/Annots"));
        page.removeKey("/Annots");
        copies[p] = dst.copyForeignObject(page);
        if (auto c = ctx.check(); !c) return fail(c.error());
    }
    QPDFAcroFormDocumentHelper srcForm(src);
    auto a = annots.begin();
    for (int64_t p : used) {
        QPDFObjectHandle page = pages.at(static_cast<size_t>(p - 1)), list = *a++;
        if (!list.isArray()) continue;
        page.replaceKey("/Annots", list);
        if (srcForm.hasAcroForm())
            form.fixCopiedAnnotations(copies[p], page, srcForm);
        else
            copies[p].replaceKey("/Annots", copyFrom(dst, src, list));
    }
    return copies;
}

std::string pagesWord(size_t n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

} // namespace

outcome<std::vector<pagePick>> readPlan(std::string_view json, size_t files) {
    if (trimSpace(json).empty()) return fail("no page plan received");
    auto j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded()) return fail("the page plan is not valid JSON");
    if (!j.is_array()) return fail("the page plan must be a list of pages");
    if (j.empty()) return fail("the page plan is empty: keep at least one page");
    // A plan is a few bytes a page: a short one could otherwise ask for
    // millions of pages.
    if (j.size() > documentPageLimit)
        return fail("the page plan has " + std::to_string(j.size()) + " pages, more than the " +
                    std::to_string(documentPageLimit) + " Tarvelo writes in one document");
    std::vector<pagePick> plan;
    plan.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        const auto& e = j[i];
        if (!e.is_object()) return fail(entry(i) + "expected {\"file\", \"page\", \"rotation\"}");
        int64_t v[3] = {0, 0, 0};
        const char* keys[3] = {"file", "page", "rotation"};
        for (int k = 0; k < 3; ++k) {
            auto it = e.find(keys[k]);
            if (it == e.end() && k == 2) continue;
            if (it == e.end()) return fail(entry(i) + "\"" + keys[k] + "\" is missing");
            if (!it->is_number_integer()) return fail(entry(i) + "\"" + keys[k] + "\" must be a whole number");
            // Too large to be a file, a page or an angle we keep exactly.
            v[k] = it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX ? INT64_MAX : it->get<int64_t>();
        }
        auto [file, page, turn] = v;
        if (file < 0 || static_cast<uint64_t>(file) >= files)
            return fail(entry(i) + "there is no file " + std::to_string(file) + "; files count from 0 and " +
                        std::to_string(files) + (files == 1 ? " was" : " were") + " sent");
        if (page < 1) return fail(entry(i) + "there is no page " + std::to_string(page) + "; pages count from 1");
        if (turn % 90 != 0) return fail(entry(i) + "rotation " + std::to_string(turn) + " is not a multiple of 90");
        plan.push_back({static_cast<size_t>(file), page, turn});
    }
    return plan;
}

outcome<> organizePDF(const convCtx& ctx, preparer& prep, const std::vector<pagePick>& plan,
                      const std::vector<std::string>& names, const std::string& out) {
    std::vector<std::unique_ptr<QPDF>> docs;
    for (size_t i = 0; i < names.size(); ++i) {
        auto doc = prep.take(i);
        if (!doc) {
            closeLater(std::move(docs));
            return fail(doc.error());
        }
        docs.push_back(std::move(*doc));
    }
    auto lock = prep.keptLock();
    if (!lock) {
        closeLater(std::move(docs));
        return fail(lock.error());
    }
    auto written = pdfCall([&]() -> outcome<> {
        std::vector<std::set<int64_t>> used(docs.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            const auto& [file, page, turn] = plan[i];
            size_t count = docs[file]->getAllPages().size();
            if (static_cast<uint64_t>(page) > count)
                return fail(entry(i) + quote(names[file]) + " has " + pagesWord(count) + ", so there is no page " +
                            std::to_string(page));
            used[file].insert(page);
        }
        QPDF dst;
        dst.setSuppressWarnings(true);
        dst.emptyPDF();
        QPDFAcroFormDocumentHelper form(dst);
        std::pair<int, int> version{1, 5};
        std::vector<pageCopies> copies;
        std::vector<QPDFObjectHandle> outline;
        auto copyFile = [&](QPDF& src, const std::set<int64_t>& pages) -> outcome<> {
            auto copied = copyPages(dst, form, src, pages, ctx);
            if (!copied) return fail(copied.error());
            copies.back() = std::move(*copied);
            version = std::max(version, pdfVersion(src));
            addNames(dst, src);
            auto top = outlineTop(src);
            if (top.empty()) return {};
            auto kept = keptItems(dst, copyFrom(dst, src, top.front()));
            outline.insert(outline.end(), kept.begin(), kept.end());
            return {};
        };
        for (size_t f = 0; f < docs.size(); ++f) {
            copies.emplace_back();
            if (!used[f].empty())
                if (auto ok = copyFile(*docs[f], used[f]); !ok) return ok;
            // Its copies read their stream data from the input's file, not
            // from the document, which goes as soon as it has been copied.
            closeLater(std::move(docs[f]));
        }
        setOutline(dst, outline);
        if (version > std::pair(1, 5))
            dst.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/" + std::to_string(version.first) +
                                                                         "." + std::to_string(version.second)));
        QPDFPageDocumentHelper pages(dst);
        // Where each copied page stood before its first turn.
        std::map<QPDFObjGen, int64_t> stood;
        for (const auto& [file, page, turn] : plan) {
            QPDFObjectHandle p = copies[file].at(page);
            auto [at, first] = stood.try_emplace(p.getObjGen(), readerRotation(p.getKey("/Rotate")));
            // The same page twice: each place gets its own page object, so
            // that each can turn its own way.
            if (!first) p = dst.makeIndirectObject(p.shallowCopy());
            p.replaceKey("/Rotate", QPDFObjectHandle::newInteger(newRotation(at->second, turn)));
            pages.addPage(QPDFPageObjectHelper(p), false);
        }
        return writePDF(dst, out, ctx.part(0.2, 1, "writing the PDF"), flush::now, *lock ? &**lock : nullptr);
    });
    closeLater(std::move(docs));
    return written;
}

} // namespace tarvelo
