/*
 * Draws labels from one PDF onto the pages of another. takeLabel reduces a label page to a matrix,
 * the operators of its text objects and the resources they name. For each spot, stampPages
 * combines that matrix with the one for the spot and hands the result to a single pageOverlay; the
 * document is written once all spots are placed.
 */
#include "pdftools/stamp.h"

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>
#include <vector>

#include "pdftools/overlay.h"
#include "pdftools/pdfio.h"
#include "pdftools/rotation.h"

namespace tarvelo {

namespace {

bool isWord(const QPDFTokenizer::Token& t, const char* word) {
    return t.getType() == QPDFTokenizer::tt_word && t.getValue() == word;
}

// One label, as the text writer draws it: matrices set up front, then its
// text objects in the default black. The text objects alone, placed under
// those matrices, with only the resources they name copied into the
// document they go on, draw it the same on a page whose state we reset.
struct label {
    matrix lead{1, 0, 0, 1, 0, 0};
    std::string ops;
    QPDFObjectHandle resources;
};

label takeLabel(QPDF& into, QPDF& from, QPDFObjectHandle page) {
    QPDFPageObjectHelper helper(page);
    std::string content;
    Pl_String pipe("label", nullptr, content);
    helper.pipeContents(&pipe);
    const auto tokens = contentTokens(content);
    label l;
    // The tokens from first up to, not including, last are the ones kept: from the first BT to
    // just past the last ET. While first equals the token count no BT has been seen, and a page
    // without one leaves the range empty.
    size_t first = tokens.size(), last = 0;
    std::vector<double> operands;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto& t = tokens[i];
        if (isWord(t, "BT") && first == tokens.size()) first = i;
        if (isWord(t, "ET")) last = i + 1;
        if (first != tokens.size()) continue;
        if (t.getType() == QPDFTokenizer::tt_integer || t.getType() == QPDFTokenizer::tt_real) {
            operands.push_back(std::stod(t.getValue()));
        } else if (t.getType() == QPDFTokenizer::tt_word) {
            // PDF puts a new matrix before the current one: 1 0 0 1 10 0 cm and then 2 0 0 2 0 0
            // cm make 2 0 0 2 10 0. The other way round, the 10 would become 20.
            if (t.getValue() == "cm" && operands.size() == 6)
                l.lead = times({operands[0], operands[1], operands[2], operands[3], operands[4], operands[5]}, l.lead);
            // Operands belong to one operator; left in place, the number of a w before a cm would
            // make seven and the cm would be missed.
            operands.clear();
        }
    }
    // Text objects with a change of state between them are taken whole,
    // with what comes before them.
    for (size_t i = first; i < last; ++i)
        if (isWord(tokens[i], "q") || isWord(tokens[i], "Q") || isWord(tokens[i], "cm")) {
            // The operators now include the leading cm themselves, so keeping the matrix as well
            // would apply it twice.
            l.lead = {1, 0, 0, 1, 0, 0};
            first = 0;
            last = tokens.size();
            break;
        }
    std::set<std::string> named;
    for (size_t i = first; i < last; ++i) {
        l.ops += tokens[i].getRawValue();
        if (tokens[i].getType() == QPDFTokenizer::tt_name) named.insert(tokens[i].getValue());
    }
    QPDFObjectHandle res = helper.getAttribute("/Resources", false);
    auto kept = QPDFObjectHandle::newDictionary();
    if (res.isDictionary())
        for (auto [kind, entries] : res.ditems()) {
            // A name is looked up in each kind of resource, since the operator using it isn't
            // examined. Entries that aren't dictionaries, such as the ProcSet array, are left out.
            if (!entries.isDictionary()) continue;
            auto mine = QPDFObjectHandle::newDictionary();
            for (const std::string& name : named)
                if (entries.hasKey(name)) mine.replaceKey(name, entries.getKey(name));
            if (!mine.getKeys().empty()) kept.replaceKey(kind, mine);
        }
    // copyForeignObject accepts only indirect objects. It remembers what it has copied from a
    // document, so a font met again is reused though this dictionary is new.
    l.resources = into.copyForeignObject(from.makeIndirectObject(kept));
    return l;
}

} // namespace

outcome<> stampPages(const convCtx& ctx, const std::string& input, const std::string& labels,
                     const std::string& output, const std::vector<stampSpot>& spots, const protection* lock) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    auto source = openPDF(labels);
    if (!source) return fail(source.error());
    return pdfCall([&]() -> outcome<> {
        QPDF& pdf = **doc;
        normaliseRotations(pdf);
        const auto& pages = pdf.getAllPages();
        const auto& labelPages = (*source)->getAllPages();
        const convCtx placing = ctx.part(0, 0.2), writing = ctx.part(0.2, 1);
        pageOverlay over(pdf);
        for (size_t i = 0; i < spots.size(); ++i) {
            if (auto c = placing.check(); !c) return c;
            const stampSpot& s = spots[i];
            QPDFPageObjectHelper page(pages.at(s.page));
            const label l = takeLabel(pdf, **source, labelPages.at(s.label));
            const int64_t rotate = readerRotation(page.getAttribute("/Rotate", false));
            const auto m = spotMatrix(s.position, visibleBox(page), rotate, s.size, s.margin);
            // Applied from left to right: the label's own matrix, a shift that brings its baseline
            // start to 0, 0, then the spot's matrix. With an origin of 72, 700, the point 72, 700
            // lands on zero before it is placed.
            const matrix placed = times(l.lead, times({1, 0, 0, 1, -s.originX, -s.originY}, m));
            over.placeContent(page, l.ops, l.resources, placed, layer::above);
            placing.report(static_cast<double>(i + 1) / static_cast<double>(spots.size()));
        }
        return writePDF(pdf, output, writing, flush::now, lock);
    });
}

} // namespace tarvelo
