/*
 * Draws extra operators on a page by joining resources to it and adding content streams around its
 * own. A form goes through the same path as plain operators: the resources are merged first, since
 * only the merge settles the names, then the operators are rewritten to those names and put behind
 * a matrix. Resource dictionaries are copied where pages may share them, while finished streams
 * are kept by their text and shared between pages.
 */
#include "pdftools/overlay.h"

#include <qpdf/BufferInputSource.hh>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "pdftools/pagelayout.h"

namespace tarvelo {

namespace {

// Corners may come in either order: [612 792 0 0] gives 0 0 612 792. Anything but a rectangle
// counts as absent, so callers fall back.
std::optional<pageBox> boxOf(QPDFObjectHandle value) {
    if (!value.isRectangle()) return std::nullopt;
    const auto r = value.getArrayAsRectangle();
    return pageBox{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// A kind of resource in res that this page alone may change: an indirect
// dictionary, perhaps shared with other pages, is replaced by a copy.
QPDFObjectHandle ownKind(QPDFObjectHandle res, const std::string& kind) {
    QPDFObjectHandle d = res.getKey(kind);
    if (!d.isDictionary())
        d = QPDFObjectHandle::newDictionary();
    else if (d.isIndirect())
        d = d.shallowCopy();
    // The handle refers to the dictionary and doesn't copy it, so entries the caller adds to d
    // later show up in res.
    res.replaceKey(kind, d);
    return d;
}

// Adds resources to the page's own; the names that had to change.
std::map<std::string, std::string> addResources(QPDFPageObjectHelper& page, QPDFObjectHandle resources) {
    // With true, an inherited or indirect dictionary is first replaced by the page's own copy, so
    // the changes below stay on this page.
    QPDFObjectHandle res = page.getAttribute("/Resources", true);
    if (!res.isDictionary()) {
        res = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", res);
    }
    // Names of all kinds together, because renamed() sees a bare name and can't tell its kind.
    std::set<std::string> taken = res.getResourceNames();
    std::map<std::string, std::string> renames;
    for (auto [kind, entries] : resources.ditems()) {
        QPDFObjectHandle mine = ownKind(res, kind);
        for (auto [name, object] : entries.ditems()) {
            QPDFObjectHandle there = mine.getKey(name);
            if (there.isSameObjectAs(object)) continue;
            std::string use = name;
            // The name is taken by another object: "/Fm0" becomes "/Fm0_1", or the next suffix
            // that is free.
            if (!there.isNull()) {
                int suffix = 1;
                use = res.getUniqueResourceName(name + "_", suffix, &taken);
                renames[name] = use;
            }
            mine.replaceKey(use, object);
            taken.insert(use);
        }
    }
    return renames;
}

std::string renamed(const std::string& ops, const std::map<std::string, std::string>& renames) {
    if (renames.empty()) return ops;
    std::string out;
    for (const auto& t : contentTokens(ops)) {
        // getValue() has #xx escapes decoded, so "/F#31" matches "/F1"; tokens that aren't renamed
        // go out raw, byte for byte.
        const auto to = t.getType() == QPDFTokenizer::tt_name ? renames.find(t.getValue()) : renames.end();
        out += to == renames.end() ? t.getRawValue() : QPDFObjectHandle::newName(to->second).unparse();
    }
    return out;
}

std::string concat(const std::array<double, 6>& m) {
    std::string out;
    for (double v : m) out += pdfNumber(v) + " ";
    return out + "cm\n";
}

} // namespace

std::vector<QPDFTokenizer::Token> contentTokens(const std::string& ops) {
    auto in = std::make_shared<BufferInputSource>("content", ops);
    QPDFTokenizer tokenizer;
    // Makes the end of ops a tt_eof token, which ends the loop below; the true passed to readToken
    // returns malformed tokens instead of throwing.
    tokenizer.allowEOF();
    tokenizer.includeIgnorable();
    std::vector<QPDFTokenizer::Token> out;
    for (auto t = tokenizer.readToken(in, "content", true); t.getType() != QPDFTokenizer::tt_eof;
         t = tokenizer.readToken(in, "content", true))
        out.push_back(t);
    return out;
}

pageBox visibleBox(QPDFPageObjectHelper& page) {
    const pageBox media = boxOf(page.getAttribute("/MediaBox", false)).value_or(pageBox{0, 0, 612, 792});
    const auto crop = boxOf(page.getAttribute("/CropBox", false));
    if (!crop) return media;
    const pageBox cut{std::max(media.llx, crop->llx), std::max(media.lly, crop->lly), std::min(media.urx, crop->urx),
                      std::min(media.ury, crop->ury)};
    // Boxes that merely share an edge have no area in common and count as not meeting.
    return cut.llx < cut.urx && cut.lly < cut.ury ? cut : media;
}

pageOverlay::pageOverlay(QPDF& pdf) : pdf(pdf) {}

void pageOverlay::placeForm(QPDFPageObjectHelper& page, QPDFObjectHandle form, const std::array<double, 6>& m,
                            layer where) {
    auto entries = QPDFObjectHandle::newDictionary();
    entries.replaceKey("/Fm0", form);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", entries);
    placeContent(page, "/Fm0 Do", resources, m, where);
}

void pageOverlay::placeContent(QPDFPageObjectHelper& page, const std::string& ops, QPDFObjectHandle resources,
                               const std::array<double, 6>& m, layer where) {
    const std::string drawn = concat(m) + renamed(ops, addResources(page, resources)) + "\nQ\n";
    if (where == layer::behind) {
        page.addPageContents(contentStream("q " + drawn), true);
        return;
    }
    // The page's content runs between this q and the Q below, which restores the initial graphics
    // state before drawing. The newline before that Q ends a comment the content may leave open.
    page.addPageContents(contentStream("q\n"), true);
    page.addPageContents(contentStream("\nQ q " + drawn), false);
}

QPDFObjectHandle pageOverlay::contentStream(const std::string& data) {
    // The key holds matrix and rewritten names too, so a page where a name had to change gets a
    // stream of its own.
    auto [at, added] = streams.try_emplace(data);
    if (!added) return at->second;
    at->second = pdf.newStream(data);
    // A short one stays as it is: compressing a few dozen bytes saves less
    // than naming the filter costs.
    if (data.size() < 512) at->second.setFilterOnWrite(false);
    return at->second;
}

} // namespace tarvelo
