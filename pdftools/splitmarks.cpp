/*
 * Splits a PDF where the bookmarks of one outline level lead. The outline is walked down to that
 * level to gather marks, which are sorted by page and merged into chapters that cover the document
 * without gaps. Each chapter then becomes one numbered file in a plan, and the sources opened to
 * read the outline are reused to write it.
 */
#include "pdftools/splitmarks.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/limits.h"
#include "pdftools/outline.h"
#include "pdftools/splitsource.h"

namespace tarvelo {

namespace {

// A bookmark of the level looked for: the page it leads to (from 0) and its title.
struct mark {
    size_t page;
    std::string title;
};

// Walks one row of siblings, descending until depth reaches level; only items at that level become
// marks, in outline order. seen is shared by the whole walk, so an outline that loops back on
// itself still ends.
void collect(QPDF& pdf, QPDFObjectHandle first, int depth, int level, const std::map<QPDFObjGen, size_t>& index,
             std::set<QPDFObjGen>& seen, std::vector<mark>& out) {
    if (depth > std::min(level, deepestOutline)) return;
    for (QPDFObjectHandle item : siblingsFrom(first)) {
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) continue;
        if (depth < level) {
            collect(pdf, item.getKey("/First"), depth + 1, level, index, seen, out);
            continue;
        }
        QPDFObjectHandle page = destPage(pdf, item);
        auto at = page.isIndirect() ? index.find(page.getObjGen()) : index.end();
        // A bookmark that leads to no page of this document starts no part.
        if (at == index.end()) continue;
        QPDFObjectHandle title = item.getKey("/Title");
        out.push_back({at->second, title.isString() ? title.getUTF8Value() : ""});
    }
}

// The parts: from the first page, and from each page a bookmark leads to.
std::vector<chapter> chaptersOf(QPDF& pdf, int level) {
    const auto& pages = pdf.getAllPages();
    std::map<QPDFObjGen, size_t> index;
    for (size_t i = 0; i < pages.size(); ++i) index.emplace(pages[i].getObjGen(), i);
    std::vector<mark> marks;
    std::set<QPDFObjGen> seen;
    auto top = outlineTop(pdf);
    if (!top.empty()) collect(pdf, top.front(), 1, level, index, seen, marks);
    // Outline order names a part; page order places it.
    std::stable_sort(marks.begin(), marks.end(), [](const mark& a, const mark& b) { return a.page < b.page; });
    std::vector<chapter> parts;
    for (const auto& m : marks) {
        // Several bookmarks may lead to one page. The stable sort kept their outline order, so the
        // first names the part and the rest are dropped.
        if (!parts.empty() && parts.back().from == m.page + 1) continue;
        if (parts.empty() && m.page > 0) parts.push_back({"", 1, 0, ""});
        parts.push_back({m.title, m.page + 1, 0, ""});
    }
    // Each part ends just before the next begins. In 10 pages with marks on indices 2 and 5, the
    // parts are pages 1-2 (untitled), 3-5 and 6-10.
    for (size_t k = 0; k < parts.size(); ++k) parts[k].thru = k + 1 < parts.size() ? parts[k + 1].from - 1 : pages.size();
    return parts;
}

} // namespace

outcome<std::vector<chapter>> splitAtBookmarks(const convCtx& ctx, const std::string& input, const std::string& folder,
                                               int level, const protection* lock) {
    sourcePerThread sources(input);
    auto first = sources.mine();
    if (!first) return fail(first.error());
    auto found = pdfCall([&]() -> outcome<std::vector<chapter>> { return chaptersOf(*(*first)->doc, level); });
    if (!found) return found;
    auto& parts = *found;
    // Checked before anything is written, so a refusal leaves no files behind.
    if (parts.size() > resultFileLimit)
        return fail("its bookmarks would make " + std::to_string(parts.size()) +
                    " files, more than one result may hold (limit " + std::to_string(resultFileLimit) + ")");
    std::vector<splitPart> plan;
    for (size_t k = 0; k < parts.size(); ++k) {
        parts[k].path = folder + "/" + std::to_string(k + 1) + ".pdf";
        plan.push_back({{}, parts[k].path});
        // Chapters count pages from 1, plans from 0.
        for (size_t p = parts[k].from; p <= parts[k].thru; ++p) plan.back().pages.push_back(p - 1);
    }
    auto written = writePlan(ctx, sources, plan, lock, partMarks::yes);
    if (!written) return fail(written.error());
    return parts;
}

} // namespace tarvelo
