// The merged document: pages in input order (or taken from two inputs in
// turn), the inputs' form fields made one form (qpdf renames clashing
// fields), their name-tree entries added where the name is still free, the
// bookmarks chosen, and the inputs' page labels.
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string_view>

#include "base/text.h"
#include "pdftools/mergepdf.h"
#include "pdftools/outline.h"
#include "pdftools/pdfio.h"
#include "pdftools/rotation.h"

namespace tarvelo {

namespace {

// One input's place in the result.
struct section {
    std::string title;
    QPDFObjectHandle firstPage;  // in the result; null when the input has no pages
    QPDFObjectHandle outline;    // first item of the input's own outline, in the result
};

// Items visible when every closed item stays closed, below first and its
// siblings. seen guards against outlines that loop.
int visibleItems(QPDFObjectHandle first, std::set<QPDFObjGen>& seen) {
    int n = 0;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;
        ++n;
        QPDFObjectHandle count = item.getKey("/Count");
        if (count.isInteger() && count.getIntValue() > 0) n += visibleItems(item.getKey("/First"), seen);
    }
    return n;
}

void buildOutline(QPDF& dst, std::vector<section> sections) {
    QPDFObjectHandle root = dst.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    std::vector<QPDFObjectHandle> items;
    std::set<QPDFObjGen> seen;
    for (auto s : sections) {
        QPDFObjectHandle item = dst.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(s.title));
        item.replaceKey("/Parent", root);
        if (s.firstPage.isDictionary()) {
            item.replaceKey("/Dest", QPDFObjectHandle::newArray(
                                         {s.firstPage, QPDFObjectHandle::newName("/Fit")}));
        }
        if (s.outline.isDictionary()) {
            QPDFObjectHandle last;
            std::set<QPDFObjGen> chain;
            for (QPDFObjectHandle c = s.outline; c.isDictionary(); c = c.getKey("/Next")) {
                if (c.isIndirect() && !chain.insert(c.getObjGen()).second) break;
                c.replaceKey("/Parent", item);
                last = c;
            }
            last.removeKey("/Next");
            item.replaceKey("/First", s.outline);
            item.replaceKey("/Last", last);
            // Negative: the entry starts closed.
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(-visibleItems(s.outline, seen)));
        }
        if (!items.empty()) {
            items.back().replaceKey("/Next", item);
            item.replaceKey("/Prev", items.back());
        }
        items.push_back(item);
    }
    root.replaceKey("/First", items.front());
    root.replaceKey("/Last", items.back());
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(items.size())));
    dst.getRoot().replaceKey("/Outlines", root);
}

QPDFObjectHandle firstOutlineItem(QPDF& pdf) {
    QPDFObjectHandle first = pdf.getRoot().getKey("/Outlines").getKey("/First");
    return first.isDictionary() ? first : QPDFObjectHandle::newNull();
}

// The reader sees the upload's name, not the work folder's: "report.pdf"
// is titled "report".
std::string titleOf(const std::string& name) {
    std::string title = toUTF8(toRunes(name));
    constexpr std::string_view ext = ".pdf";
    if (title.size() > ext.size() &&
        std::equal(ext.begin(), ext.end(), title.end() - static_cast<long>(ext.size()),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        title.resize(title.size() - ext.size());
    return title;
}

// Appends to nums the page labels of src's pages as they stand from page
// index offset on in dst. An input without labels gets decimal labels that
// number its pages as the result does, so that the labels of the input
// before it don't run on over them.
void addLabels(QPDF& dst, QPDF& src, long long pages, long long offset, std::vector<QPDFObjectHandle>& nums) {
    if (pages == 0) return;
    QPDFPageLabelDocumentHelper labels(src);
    if (!labels.hasPageLabels()) {
        nums.push_back(QPDFObjectHandle::newInteger(offset));
        nums.push_back(QPDFObjectHandle::parse("<< /S /D /St " + std::to_string(offset + 1) + " >>"));
        return;
    }
    std::vector<QPDFObjectHandle> found;
    labels.getLabelsForPageRange(0, pages - 1, offset, found);
    // Keys and labels alternate; a label may hold objects of src.
    for (size_t k = 0; k < found.size(); ++k)
        nums.push_back(k % 2 == 1 && &src != &dst ? copyFrom(dst, src, found[k]) : found[k]);
}

// A page without content after last, of its size and turned as it is.
void addBlankAfter(QPDF& dst, QPDFPageDocumentHelper& pages, QPDFObjectHandle last) {
    QPDFObjectHandle blank = dst.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /Resources << >> >>"));
    blank.replaceKey("/MediaBox", QPDFPageObjectHelper(last).getMediaBox().shallowCopy());
    if (QPDFObjectHandle turn = last.getKey("/Rotate"); turn.isInteger()) blank.replaceKey("/Rotate", turn);
    pages.addPage(QPDFPageObjectHelper(blank), false);
}

// The n pages of the first input (front sides) and the rest (back sides),
// one from each in turn, the back sides last page first when reversed; the
// longer side's rest follows.
void alternatePages(QPDF& dst, size_t fronts, bool reverse) {
    QPDFPageDocumentHelper(dst).pushInheritedAttributesToPage();
    std::vector<QPDFObjectHandle> all = dst.getAllPages();
    std::vector<QPDFObjectHandle> front(all.begin(), all.begin() + static_cast<long>(fronts));
    std::vector<QPDFObjectHandle> back(all.begin() + static_cast<long>(fronts), all.end());
    if (reverse) std::reverse(back.begin(), back.end());
    std::vector<QPDFObjectHandle> order;
    for (size_t k = 0; k < std::max(front.size(), back.size()); ++k) {
        if (k < front.size()) order.push_back(front[k]);
        if (k < back.size()) order.push_back(back[k]);
    }
    QPDFObjectHandle tree = dst.getRoot().getKey("/Pages");
    for (auto& page : order) page.replaceKey("/Parent", tree);
    tree.replaceKey("/Kids", QPDFObjectHandle::newArray(order));
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(order.size())));
    dst.updateAllPagesCache();
}

// The bookmarks as how says.
void markSections(QPDF& dst, const std::vector<section>& sections, mergeMarks marks) {
    if (marks == mergeMarks::files) return buildOutline(dst, sections);
    std::vector<QPDFObjectHandle> top;
    if (marks == mergeMarks::keep)
        for (const auto& s : sections) {
            auto items = siblingsFrom(s.outline);
            top.insert(top.end(), items.begin(), items.end());
        }
    setOutline(dst, top);
    // A reader told to open on bookmarks that aren't there shows an empty panel.
    if (top.empty() && dst.getRoot().getKey("/PageMode").isNameAndEquals("/UseOutlines"))
        dst.getRoot().removeKey("/PageMode");
}

} // namespace

QPDFObjectHandle copyFrom(QPDF& dst, QPDF& src, QPDFObjectHandle h) {
    if (!h.isIndirect()) h = src.makeIndirectObject(h);
    return dst.copyForeignObject(h);
}

void addNames(QPDF& dst, QPDF& src) {
    QPDFObjectHandle dstCatalog = dst.getRoot(), srcNames = src.getRoot().getKey("/Names");
    if (srcNames.isDictionary()) {
        QPDFObjectHandle dstNames = dstCatalog.getKey("/Names");
        if (!dstNames.isDictionary()) {
            dstNames = dst.makeIndirectObject(QPDFObjectHandle::newDictionary());
            dstCatalog.replaceKey("/Names", dstNames);
        }
        for (auto& [key, tree] : srcNames.ditems()) {
            if (!tree.isDictionary()) continue;
            QPDFObjectHandle dstTree = dstNames.getKey(key);
            if (!dstTree.isDictionary()) {
                dstTree = QPDFNameTreeObjectHelper::newEmpty(dst).getObjectHandle();
                dstNames.replaceKey(key, dstTree);
            }
            QPDFNameTreeObjectHelper from(tree, src), to(dstTree, dst);
            for (auto& [name, value] : from)
                if (!to.hasName(name)) to.insert(name, copyFrom(dst, src, value));
        }
    }
    QPDFObjectHandle srcDests = src.getRoot().getKey("/Dests");
    if (srcDests.isDictionary()) {
        QPDFObjectHandle dstDests = dstCatalog.getKey("/Dests");
        if (!dstDests.isDictionary()) {
            dstDests = dst.makeIndirectObject(QPDFObjectHandle::newDictionary());
            dstCatalog.replaceKey("/Dests", dstDests);
        }
        for (auto& [name, value] : srcDests.ditems())
            if (!dstDests.hasKey(name)) dstDests.replaceKey(name, copyFrom(dst, src, value));
    }
}

outcome<> mergePDFs(const convCtx& ctx, preparer& prep, const std::vector<std::string>& paths,
                    const std::vector<std::string>& names, const std::string& out, const mergeOptions& how) {
    auto base = prep.take(0);
    if (!base) return fail(base.error());
    QPDF& dst = **base;
    auto built = pdfCall([&]() -> outcome<> {
        normaliseRotations(dst);
        const bool base2 = pdfVersion(dst) >= std::pair(2, 0);
        QPDFPageDocumentHelper pages(dst);
        QPDFAcroFormDocumentHelper form(dst);
        std::vector<section> sections;
        std::vector<QPDFObjectHandle> labels;
        auto basePages = pages.getAllPages();
        auto placed = static_cast<long long>(basePages.size());
        addLabels(dst, dst, placed, 0, labels);
        bool labelled = QPDFPageLabelDocumentHelper(dst).hasPageLabels();
        sections.push_back({titleOf(names[0]),
                            basePages.empty() ? QPDFObjectHandle::newNull() : basePages[0].getObjectHandle(),
                            firstOutlineItem(dst)});
        // Blank pages make every input but the first start on a front side.
        const bool blanks = how.blankAfterOdd && !how.alternate;
        auto blankAfterOdd = [&](size_t count, QPDFObjectHandle last, size_t i) {
            if (!blanks || count % 2 == 0 || i + 1 == paths.size()) return;
            addBlankAfter(dst, pages, last);
            ++placed;
        };
        if (!basePages.empty()) blankAfterOdd(basePages.size(), basePages.back().getObjectHandle(), 0);
        // Copying pages is quick beside the write, which reads every stream.
        const convCtx adding = ctx.part(0, 0.3);
        for (size_t i = 1; i < paths.size(); ++i) {
            if (auto c = ctx.check(); !c) return c;
            adding.report(static_cast<double>(i) / static_cast<double>(paths.size()),
                          "adding " + names[i] + " (" + std::to_string(i + 1) + " of " + std::to_string(paths.size()) + ")");
            auto next = prep.take(i);
            if (!next) return fail(next.error());
            QPDF& src = **next;
            normaliseRotations(src);
            if (!base2 && pdfVersion(src) >= std::pair(2, 0))
                return fail(quote(names[i]) + " is a PDF 2.0 document, which can only follow a first file of PDF 2.0");
            QPDFAcroFormDocumentHelper srcForm(src);
            section s{titleOf(names[i]), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull()};
            auto srcPages = QPDFPageDocumentHelper(src).getAllPages();
            addLabels(dst, src, static_cast<long long>(srcPages.size()), placed, labels);
            labelled = labelled || QPDFPageLabelDocumentHelper(src).hasPageLabels();
            placed += static_cast<long long>(srcPages.size());
            QPDFObjectHandle added;
            for (auto& page : srcPages) {
                pages.addPage(page, false);
                // Copying again gives the copy addPage made.
                added = dst.copyForeignObject(page.getObjectHandle());
                if (srcForm.hasAcroForm()) form.fixCopiedAnnotations(added, page.getObjectHandle(), srcForm);
                if (s.firstPage.isNull()) s.firstPage = added;
            }
            if (!srcPages.empty()) blankAfterOdd(srcPages.size(), added, i);
            QPDFObjectHandle outline = firstOutlineItem(src);
            if (!outline.isNull()) s.outline = copyFrom(dst, src, outline);
            addNames(dst, src);
            sections.push_back(s);
            // Its copies read their stream data from the input's file, not
            // from the document, which goes as soon as it has been copied.
            closeLater(std::move(*next));
        }
        markSections(dst, sections, how.marks);
        if (how.alternate) {
            alternatePages(dst, basePages.size(), how.reverseSecond);
            // Labels numbered each input on its own; the pages now take turns.
            labelled = false;
            dst.getRoot().removeKey("/PageLabels");
        }
        if (labelled)
            dst.getRoot().replaceKey("/PageLabels", dst.makeIndirectObject(QPDFObjectHandle::newDictionary(
                                                        {{"/Nums", QPDFObjectHandle::newArray(labels)}})));
        if (!base2) dst.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/1.7"));
        return {};
    });
    outcome<> written = built;
    if (written) {
        auto lock = prep.keptLock();
        written = lock ? writePDF(dst, out, ctx.part(0.3, 1, "writing the merged PDF"), flush::now,
                                  *lock ? &**lock : nullptr)
                       : fail(lock.error());
    }
    closeLater(std::move(*base));
    return written;
}

} // namespace tarvelo
