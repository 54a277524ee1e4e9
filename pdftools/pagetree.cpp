#include "pdftools/pagetree.h"

#include <set>
#include <string>
#include <vector>

#include "base/limits.h"

namespace tarvelo {

namespace {

// The node the library starts from: the catalog's "Pages", or, when that
// has a parent, the top of its chain of parents.
QPDFObjectHandle treeRoot(QPDF& pdf) {
    QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> seen;
    while (node.isDictionary() && node.hasKey("/Parent") && seen.insert(node.getObjGen()).second)
        node = node.getKey("/Parent");
    return node;
}

std::unexpected<pageTreeFault> broken(std::string why) { return std::unexpected(pageTreeFault{error(std::move(why))}); }

} // namespace

std::expected<size_t, pageTreeFault> pagesInTree(QPDF& pdf, size_t limit) {
    QPDFObjectHandle root = treeRoot(pdf);
    if (!root.isDictionary() || !root.hasKey("/Kids")) return 0;
    // Each level is a node and the next of its kids to look at; a node
    // that turns up a second time, as its own descendant or in another
    // branch, is refused: a tree has neither.
    struct level {
        QPDFObjectHandle kids;
        int next = 0;
    };
    std::vector<level> path{{root.getKey("/Kids")}};
    std::set<QPDFObjGen> nodes;
    if (root.isIndirect()) nodes.insert(root.getObjGen());
    size_t pages = 0;
    while (!path.empty()) {
        level& at = path.back();
        if (!at.kids.isArray() || at.next >= at.kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = at.kids.getArrayItem(at.next++);
        if (!kid.isDictionary() || !kid.hasKey("/Kids")) {
            if (++pages > limit)
                return std::unexpected(pageTreeFault{error("more than " + std::to_string(limit) + " pages"), true});
            // The library reads a page it can't parse (one missing, or one
            // nested deeper than its parser goes) as null and would write
            // that null out as a page, which no reader accepts.
            if (!kid.isDictionary()) return broken("page " + std::to_string(pages) + " can't be read");
            continue;
        }
        if (kid.isIndirect() && !nodes.insert(kid.getObjGen()).second) return broken("its page tree loops or repeats a branch");
        if (path.size() >= pageTreeDepthLimit)
            return broken("its page tree is nested more than " + std::to_string(pageTreeDepthLimit) + " levels deep");
        path.push_back({kid.getKey("/Kids")});
    }
    return pages;
}

} // namespace tarvelo
