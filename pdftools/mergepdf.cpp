// The merged document: pages in input order, the inputs' form fields made
// one form (qpdf renames clashing fields), their name-tree entries added
// where the name is still free, and one closed bookmark per input above the
// input's own outline.
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <memory>
#include <set>

#include "base/folders.h"
#include "base/text.h"
#include "pdftools/mergepdf.h"
#include "pdftools/pdfio.h"
#include "pdftools/rotation.h"

namespace {

// One input's place in the result.
struct section {
    std::string title;
    QPDFObjectHandle firstPage;  // in the result; null when the input has no pages
    QPDFObjectHandle outline;    // first item of the input's own outline, in the result
};

QPDFObjectHandle copyFrom(QPDF& dst, QPDF& src, QPDFObjectHandle h) {
    if (!h.isIndirect()) h = src.makeIndirectObject(h);
    return dst.copyForeignObject(h);
}

// Adds src's name-tree entries (destinations, attachments, scripts, ...)
// whose names dst does not use yet, and its old-style /Dests.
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

} // namespace

outcome<> mergePDFs(const convCtx& ctx, preparer& prep, const std::vector<std::string>& paths,
                    const std::vector<std::string>& names, const std::string& out) {
    // Copied pages read their streams from the inputs until the write is done.
    std::vector<std::unique_ptr<QPDF>> docs;
    auto base = prep.take(0);
    if (!base) return fail(base.error());
    docs.push_back(std::move(*base));
    QPDF& dst = *docs[0];
    auto built = pdfCall([&]() -> outcome<> {
        normaliseRotations(dst);
        const bool base2 = pdfVersion(dst) >= std::pair(2, 0);
        QPDFPageDocumentHelper pages(dst);
        QPDFAcroFormDocumentHelper form(dst);
        std::vector<section> sections;
        auto basePages = pages.getAllPages();
        sections.push_back({fileOf(paths[0]),
                            basePages.empty() ? QPDFObjectHandle::newNull() : basePages[0].getObjectHandle(),
                            firstOutlineItem(dst)});
        for (size_t i = 1; i < paths.size(); ++i) {
            if (auto c = ctx.check(); !c) return c;
            auto next = prep.take(i);
            if (!next) return fail(next.error());
            docs.push_back(std::move(*next));
            QPDF& src = *docs.back();
            normaliseRotations(src);
            if (!base2 && pdfVersion(src) >= std::pair(2, 0))
                return fail(quote(names[i]) + " is a PDF 2.0 document, which can only follow a first file of PDF 2.0");
            QPDFAcroFormDocumentHelper srcForm(src);
            section s{fileOf(paths[i]), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull()};
            for (auto& page : QPDFPageDocumentHelper(src).getAllPages()) {
                pages.addPage(page, false);
                // Copying again gives the copy addPage made.
                QPDFObjectHandle added = dst.copyForeignObject(page.getObjectHandle());
                if (srcForm.hasAcroForm()) form.fixCopiedAnnotations(added, page.getObjectHandle(), srcForm);
                if (s.firstPage.isNull()) s.firstPage = added;
            }
            QPDFObjectHandle outline = firstOutlineItem(src);
            if (!outline.isNull()) s.outline = copyFrom(dst, src, outline);
            addNames(dst, src);
            sections.push_back(s);
        }
        buildOutline(dst, sections);
        if (!base2) dst.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/1.7"));
        return {};
    });
    auto written = built ? writePDF(dst, out, ctx) : built;
    closeLater(std::move(docs));
    return written;
}
