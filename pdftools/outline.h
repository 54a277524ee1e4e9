// Bookmarks (the document outline): where an item leads, and items hung
// afresh under a new parent when pages are copied into a new document.
#pragma once

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace tarvelo {

// Deeper outlines than this are cut: the walks are recursive.
inline constexpr int deepestOutline = 64;


// The page object of pdf that item leads to, a named destination looked
// up in pdf's catalog; null when it leads to no page of pdf.
QPDFObjectHandle destPage(QPDF& pdf, QPDFObjectHandle item);

// first and the siblings after it, in order; an outline that loops ends
// where it comes round again.
std::vector<QPDFObjectHandle> siblingsFrom(QPDFObjectHandle first);

// The top-level items of pdf's outline.
std::vector<QPDFObjectHandle> outlineTop(QPDF& pdf);

// Hangs kids under parent in order, keeping parent open or closed as it
// was; returns how many items show below it when open.
int64_t hang(QPDFObjectHandle parent, const std::vector<QPDFObjectHandle>& kids);

// Of items copied into dst, first and its siblings, those that lead to a
// page of dst, lead to no page at all (a web address, a heading), or hold
// such items; each re-hung with its kept children. An item kept only for
// its children loses its link to the page that was left out.
std::vector<QPDFObjectHandle> keptItems(QPDF& dst, QPDFObjectHandle first);

// src's outline, read once for all the parts copied out of src: each item
// with the page it leads to and the range of pages that it and the items
// below it lead to, so that a part looks only at the items that concern it.
class outlineMap {
public:
    explicit outlineMap(QPDF& src);

    // The outline rebuilt in dst for the pages copied there, first to last
    // of src's pages (from 0), copies mapping each copied page of src to its
    // copy: the items that lead to those pages, with their titles, colours,
    // styles and open or closed state, and the items that hold such items,
    // without their links.
    std::vector<QPDFObjectHandle> itemsFor(QPDF& dst, size_t first, size_t last,
                                           const std::map<QPDFObjGen, QPDFObjectHandle>& copies) const;

private:
    struct node {
        QPDFObjectHandle item, dest;  // dest: null when it leads to no page of src
        QPDFObjGen page;              // of src that dest leads to
        size_t lo = SIZE_MAX, hi = 0;  // the pages it and the items below lead to
        std::vector<node> kids;
    };
    std::vector<node> read(QPDF& src, const std::map<QPDFObjGen, size_t>& index, QPDFObjectHandle first,
                           std::set<QPDFObjGen>& seen, int depth);
    std::vector<QPDFObjectHandle> rebuild(QPDF& dst, const std::vector<node>& nodes, size_t first, size_t last,
                                          const std::map<QPDFObjGen, QPDFObjectHandle>& copies) const;

    std::vector<node> top_;
};

// Makes top dst's outline, in order; no outline when top is empty.
void setOutline(QPDF& dst, const std::vector<QPDFObjectHandle>& top);

} // namespace tarvelo
