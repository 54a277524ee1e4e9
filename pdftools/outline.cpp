// qpdf turns every reference to a page it did not copy into null, so an
// item copied with its pages leads to a page of the copy, to null, or (a
// page number) into another document.
#include "pdftools/outline.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include <algorithm>
#include <set>

namespace tarvelo {

namespace {

// A name object is looked up in the catalog's /Dests dictionary, a string in the name tree under
// /Names. findObject leaves found untouched when the string is unknown, so a failed lookup gives
// null. The result may be an array or a dictionary holding one; destOf unwraps it.
QPDFObjectHandle named(QPDF& pdf, QPDFObjectHandle name) {
    QPDFObjectHandle found = QPDFObjectHandle::newNull();
    QPDFObjectHandle catalog = pdf.getRoot(), dests = catalog.getKey("/Dests"), names = catalog.getKey("/Names");
    if (name.isName()) return dests.isDictionary() ? dests.getKey(name.getName()) : found;
    QPDFObjectHandle tree = names.isDictionary() ? names.getKey("/Dests") : found;
    if (tree.isDictionary()) QPDFNameTreeObjectHelper(tree, pdf).findObject(name.getUTF8Value(), found);
    return found;
}

// The destination array item leads to, or null.
QPDFObjectHandle destOf(QPDF& pdf, QPDFObjectHandle item) {
    QPDFObjectHandle d = item.getKey("/Dest");
    QPDFObjectHandle action = item.getKey("/A");
    // /Dest wins over the action, and only /GoTo counts, as other actions don't lead to a page of
    // this document. The order below matters: a name must be resolved before the dictionary it may
    // yield is opened for its /D.
    if (d.isNull() && action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) d = action.getKey("/D");
    if (d.isName() || d.isString()) d = named(pdf, d);
    if (d.isDictionary()) d = d.getKey("/D");
    if (!d.isArray() || d.getArrayNItems() == 0) return QPDFObjectHandle::newNull();
    return d;
}

// none: no destination found, or one whose first element is neither a page nor null, such as a
// page number; dropped: the page was left out and its reference is now null.
enum class target { none, kept, dropped };

target targetOf(QPDF& pdf, QPDFObjectHandle item) {
    QPDFObjectHandle d = destOf(pdf, item);
    if (d.isNull()) return target::none;
    QPDFObjectHandle page = d.getArrayItem(0);
    if (page.isDictionary()) return target::kept;
    return page.isNull() ? target::dropped : target::none;
}

// Works from the bottom up, changing the items in place. seen is shared by all levels, so an item
// reached twice ends that chain. A heading without a target stays if it never had children, but
// goes when all its children went.
std::vector<QPDFObjectHandle> kept(QPDF& dst, QPDFObjectHandle first, std::set<QPDFObjGen>& seen, int depth) {
    std::vector<QPDFObjectHandle> out;
    if (depth > deepestOutline) return out;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;
        QPDFObjectHandle children = item.getKey("/First");
        auto kids = kept(dst, children, seen, depth + 1);
        target t = targetOf(dst, item);
        if (!kids.empty() || t == target::kept || (t == target::none && !children.isDictionary())) {
            // Kept only as the parent of kept children: without this its link would still name a
            // null page.
            if (t == target::dropped) {
                item.removeKey("/Dest");
                item.removeKey("/A");
            }
            // Needed even when kids is empty, as it clears /First and /Last, which would still
            // lead to dropped items. The item's own /Next stays intact until the caller hangs out,
            // so the loop can go on reading it.
            hang(item, kids);
            out.push_back(item);
        }
    }
    return out;
}

using pageCopies = std::map<QPDFObjGen, QPDFObjectHandle>;

// A new item in dst for item of src, its destination led to copy.
QPDFObjectHandle rebuilt(QPDF& dst, QPDFObjectHandle item, QPDFObjectHandle dest, QPDFObjectHandle copy) {
    // Indirect, because its children's /Parent and its siblings' /Prev and /Next must refer to it.
    QPDFObjectHandle made = dst.makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle title = item.getKey("/Title");
    made.replaceKey("/Title", QPDFObjectHandle::newString(title.isString() ? title.getStringValue() : ""));
    // /Count is copied only for its sign, which tells hang whether the item was open; hang then
    // replaces or removes it. Indirect values belong to src and are left out.
    for (const char* key : {"/C", "/F", "/Count"})
        if (QPDFObjectHandle v = item.getKey(key); !v.isNull() && !v.isIndirect()) made.replaceKey(key, v.shallowCopy());
    if (copy.isDictionary()) {
        std::vector<QPDFObjectHandle> d{copy};
        // Starts at 1, since element 0, the page, is replaced by its copy. An indirect element
        // becomes null rather than being skipped, so that those after it keep their positions.
        for (int k = 1; k < dest.getArrayNItems(); ++k) {
            QPDFObjectHandle v = dest.getArrayItem(k);
            d.push_back(v.isIndirect() ? QPDFObjectHandle::newNull() : v);
        }
        made.replaceKey("/Dest", QPDFObjectHandle::newArray(d));
    }
    return made;
}

} // namespace

outlineMap::outlineMap(QPDF& src) {
    const auto& pages = src.getAllPages();
    std::map<QPDFObjGen, size_t> index;
    for (size_t i = 0; i < pages.size(); ++i) index.emplace(pages[i].getObjGen(), i);
    auto top = outlineTop(src);
    std::set<QPDFObjGen> seen;
    if (!top.empty()) top_ = read(src, index, top.front(), seen, 0);
}

std::vector<outlineMap::node> outlineMap::read(QPDF& src, const std::map<QPDFObjGen, size_t>& index,
                                               QPDFObjectHandle first, std::set<QPDFObjGen>& seen, int depth) {
    std::vector<node> nodes;
    if (depth > deepestOutline) return nodes;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;
        // SIZE_MAX and 0 make an empty range, which the first page found below narrows to itself.
        node n{item, destOf(src, item), {}, SIZE_MAX, 0, read(src, index, item.getKey("/First"), seen, depth + 1)};
        QPDFObjectHandle page = n.dest.isNull() ? n.dest : n.dest.getArrayItem(0);
        auto at = page.isIndirect() ? index.find(page.getObjGen()) : index.end();
        if (at == index.end()) {
            // page keeps its default value here, so rebuild finds no copy for this node.
            n.dest = QPDFObjectHandle::newNull();
        } else {
            n.page = page.getObjGen();
            n.lo = n.hi = at->second;
        }
        // An item on page 4 with children on 2 and 7 gets 2 to 7. Children without pages were
        // already left out, so a node with lo above hi has nothing below it either.
        for (const auto& k : n.kids) n.lo = std::min(n.lo, k.lo), n.hi = std::max(n.hi, k.hi);
        // An item that leads to no page, nor holds one that does, is no part's.
        if (n.lo <= n.hi) nodes.push_back(std::move(n));
    }
    return nodes;
}

std::vector<QPDFObjectHandle> outlineMap::rebuild(QPDF& dst, const std::vector<node>& nodes, size_t first, size_t last,
                                                  const pageCopies& copies) const {
    std::vector<QPDFObjectHandle> out;
    for (const auto& n : nodes) {
        // A quick skip of whole branches; the range may have gaps, so copies decides below. An
        // item on page 4 with children on 2 and 7 passes for part 5 to 6, yet is left out there.
        if (n.hi < first || n.lo > last) continue;
        auto kids = rebuild(dst, n.kids, first, last, copies);
        auto at = copies.find(n.page);
        if (kids.empty() && at == copies.end()) continue;
        QPDFObjectHandle made = rebuilt(dst, n.item, n.dest, at == copies.end() ? QPDFObjectHandle::newNull() : at->second);
        hang(made, kids);
        out.push_back(made);
    }
    return out;
}

// Makes new items on each call and leaves the map unchanged, so one map serves many parts. The
// items have no parent until setOutline hangs them.
std::vector<QPDFObjectHandle> outlineMap::itemsFor(QPDF& dst, size_t first, size_t last, const pageCopies& copies) const {
    return rebuild(dst, top_, first, last, copies);
}

QPDFObjectHandle destPage(QPDF& pdf, QPDFObjectHandle item) {
    QPDFObjectHandle d = destOf(pdf, item);
    QPDFObjectHandle page = d.isNull() ? d : d.getArrayItem(0);
    return page.isDictionary() ? page : QPDFObjectHandle::newNull();
}

std::vector<QPDFObjectHandle> siblingsFrom(QPDFObjectHandle first) {
    std::vector<QPDFObjectHandle> items;
    std::set<QPDFObjGen> seen;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;
        items.push_back(item);
    }
    return items;
}

std::vector<QPDFObjectHandle> outlineTop(QPDF& pdf) {
    QPDFObjectHandle outlines = pdf.getRoot().getKey("/Outlines");
    return outlines.isDictionary() ? siblingsFrom(outlines.getKey("/First")) : std::vector<QPDFObjectHandle>{};
}

int64_t hang(QPDFObjectHandle parent, const std::vector<QPDFObjectHandle>& kids) {
    QPDFObjectHandle count = parent.getKey("/Count");
    // Read before /Count is removed below. A missing or zero count means open.
    const bool open = !count.isInteger() || count.getIntValue() >= 0;
    for (const char* key : {"/First", "/Last", "/Count"}) parent.removeKey(key);
    int64_t visible = 0;
    for (size_t k = 0; k < kids.size(); ++k) {
        QPDFObjectHandle kid = kids[k];
        kid.replaceKey("/Parent", parent);
        // The ends lose their old links, which could still lead to items that were left out.
        if (k > 0) kid.replaceKey("/Prev", kids[k - 1]); else kid.removeKey("/Prev");
        if (k + 1 < kids.size()) kid.replaceKey("/Next", kids[k + 1]); else kid.removeKey("/Next");
        QPDFObjectHandle c = kid.getKey("/Count");
        // Relies on each kid's /Count being up to date, so children are hung before their parents.
        // Kids with counts 3, -2 and none give 4 + 1 + 1 = 6; a closed parent then stores -6.
        visible += 1 + (c.isInteger() && c.getIntValue() > 0 ? c.getIntValue() : 0);
    }
    if (kids.empty()) return 0;
    parent.replaceKey("/First", kids.front());
    parent.replaceKey("/Last", kids.back());
    parent.replaceKey("/Count", QPDFObjectHandle::newInteger(open ? visible : -visible));
    return visible;
}

std::vector<QPDFObjectHandle> keptItems(QPDF& dst, QPDFObjectHandle first) {
    // Named destinations are looked up in dst's own catalog, so its names must be in place before
    // this call; a name not found there counts as no target, not as a dropped page.
    std::set<QPDFObjGen> seen;
    return kept(dst, first, seen, 0);
}

void setOutline(QPDF& dst, const std::vector<QPDFObjectHandle>& top) {
    if (top.empty()) {
        dst.getRoot().removeKey("/Outlines");
        return;
    }
    // The new root has no /Count, so hang treats it as open and writes a positive one.
    QPDFObjectHandle root = dst.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    hang(root, top);
    dst.getRoot().replaceKey("/Outlines", root);
}

} // namespace tarvelo
