/*
 * Measures how large images are drawn on pages, and whether text shows, by following the content
 * streams with qpdf's parser. The walker first lists a page's images at the page's size, then
 * walks its content, where a real draw replaces that listed size. For each content it parses, a
 * finder tracks the graphics state and collects the draws, which the walker then looks up in the
 * resources, walking into forms with their matrix applied. Content that can't be read marks its
 * images instead of failing the call.
 */
#include "pdftools/drawsizes.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

#include "pdftools/resources.h"

namespace tarvelo {

namespace {

// [a b c d e f] as in the "cm" operator.
using matrix = std::array<double, 6>;

constexpr matrix identity{1, 0, 0, 1, 0, 0};

// Content streams parsed per document at most: forms drawing forms many
// times over could otherwise multiply the work without end.
constexpr int parseBudget = 20000;
// The page itself is depth 0; content nested past this depth is treated as unreadable.
constexpr int formDepth = 16;

// Stops decoding past contentLimit: the parser holds all content in memory.
class lengthCap : public Pipeline {
public:
    lengthCap() : Pipeline("content length", nullptr) {}
    void write(unsigned char const*, size_t len) override {
        seen_ += len;
        if (seen_ > contentLimit) throw std::length_error("content longer than the limit");
    }
    void finish() override {}

private:
    size_t seen_ = 0;
};

// Contents may be one stream or an array of them. Array items that aren't streams are dropped, and
// an empty result makes the walk return at once, leaving images at their listed size.
std::vector<QPDFObjectHandle> streamsOf(QPDFObjectHandle contents) {
    if (contents.isStream()) return {contents};
    std::vector<QPDFObjectHandle> out;
    if (contents.isArray())
        for (auto& item : contents.getArrayAsVector())
            if (item.isStream()) out.push_back(item);
    return out;
}

struct xobjectDraw {
    std::string name;
    matrix ctm;
};

bool showsText(const std::string& op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// The graphics state this parser follows: the matrix and the text render mode.
struct drawState {
    matrix ctm;
    int64_t renderMode = 0;
};

// The operators that move the transformation and draw XObjects.
class drawFinder : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit drawFinder(const matrix& base) : state_{base} {}
    std::vector<xobjectDraw> draws;
    bool visibleText = false, invisibleText = false;

    void handleObject(QPDFObjectHandle obj) override {
        if (!obj.isOperator()) {
            // Only the last six operands are kept, as many as "cm" needs, so a long run of them
            // can't pile up.
            if (operands_.size() == 6) operands_.erase(operands_.begin());
            operands_.push_back(obj);
            return;
        }
        const std::string op = obj.getOperatorValue();
        if (op == "q") {
            // Matrix and render mode are saved together, so a mode set inside q and Q ends with
            // them. A Q without its q is ignored.
            saved_.push_back(state_);
        } else if (op == "Q") {
            if (!saved_.empty()) {
                state_ = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "cm" && operands_.size() == 6) {
            matrix m;
            bool numbers = true;
            for (size_t i = 0; i < 6; ++i) numbers = numbers && operands_[i].getValueAsNumber(m[i]);
            // The new matrix goes on the left, so it applies before the one in force: after "1 0 0
            // 1 10 0 cm", "2 0 0 2 0 0 cm" gives 2 0 0 2 10 0, still shifted by 10.
            if (numbers) state_.ctm = matrixTimes(m, state_.ctm);
        } else if (op == "Tr" && !operands_.empty() && operands_.back().isInteger()) {
            state_.renderMode = operands_.back().getIntValue();
        } else if (showsText(op)) {
            (state_.renderMode == 3 ? invisibleText : visibleText) = true;
        } else if (op == "Do" && !operands_.empty() && operands_.back().isName()) {
            draws.push_back({operands_.back().getName(), state_.ctm});
        }
        operands_.clear();
    }
    void handleEOF() override {}

private:
    drawState state_;
    std::vector<drawState> saved_;
    std::vector<QPDFObjectHandle> operands_;
};

class drawWalker {
public:
    explicit drawWalker(QPDF& doc) : doc_(doc) {}
    std::map<QPDFObjGen, imageUse> uses;
    pageDrawing drawing;  // of the pages walked, all together

    void page(QPDFObjectHandle page) {
        QPDFPageObjectHelper helper(page);
        auto res = helper.getAttribute("/Resources", false);
        auto box = helper.getMediaBox().getArrayAsRectangle();
        list(res, std::abs(box.urx - box.llx), std::abs(box.ury - box.lly));
        walk(page.getKey("/Contents"), res, identity, 0);
    }

private:
    // Notes the images a resource dictionary lists, and those of the forms
    // in it, as drawn at most at the page's size.
    void list(QPDFObjectHandle res, double w, double h) {
        // An image already drawn on an earlier page keeps its measured size; this page's size
        // would only inflate it.
        std::set<QPDFObjGen> seen;
        eachImage(res, seen, [&](imageUse& u) {
            if (u.drawn) return;
            u.width = std::max(u.width, w);
            u.height = std::max(u.height, h);
        });
    }

    // Images listed where the content can't be read keep their data.
    void unreadable(QPDFObjectHandle res) {
        drawing.unreadable = true;
        std::set<QPDFObjGen> seen;
        eachImage(res, seen, [](imageUse& u) { u.unreadable = true; });
    }

    // The seen set visits a shared image once and also ends the recursion when forms list each
    // other.
    template <class F>
    void eachImage(QPDFObjectHandle res, std::set<QPDFObjGen>& seen, const F& f) {
        if (!res.isDictionary() || !res.getKey("/XObject").isDictionary()) return;
        for (auto& [name, x] : res.getKey("/XObject").getDictAsMap()) {
            if (!x.isStream() || !seen.insert(x.getObjGen()).second) continue;
            if (x.isImage()) f(use(x));
            else if (x.isFormXObject()) eachImage(x.getDict().getKey("/Resources"), seen, f);
        }
    }

    imageUse& use(QPDFObjectHandle image) {
        auto& u = uses[image.getObjGen()];
        u.image = image;
        return u;
    }

    bool readable(const std::vector<QPDFObjectHandle>& streams) {
        try {
            // One cap counts all streams of the content together, so the limit holds for their
            // sum. This trial decode runs before the parser loads anything.
            lengthCap cap;
            for (auto s : streams)
                if (!s.pipeStreamData(&cap, 0, qpdf_dl_specialized, false, false)) return false;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    void walk(QPDFObjectHandle contents, QPDFObjectHandle res, const matrix& base, int depth) {
        auto streams = streamsOf(contents);
        if (streams.empty()) return;
        // The budget is shared by all pages of one walker; once it is spent, the remaining content
        // counts as unreadable.
        if (depth > formDepth || --budget_ < 0 || !readable(streams)) return unreadable(res);
        drawFinder finder(base);
        // The parser can report damage as a warning without throwing, so a grown count also means
        // unreadable, and what the finder gathered is dropped.
        size_t warnings = doc_.numWarnings();
        try {
            QPDFObjectHandle::parseContentStream(contents, &finder);
        } catch (const std::exception&) {
            return unreadable(res);
        }
        if (doc_.numWarnings() != warnings) return unreadable(res);
        drawing.visibleText = drawing.visibleText || finder.visibleText;
        drawing.invisibleText = drawing.invisibleText || finder.invisibleText;
        auto xobjects = res.isDictionary() ? res.getKey("/XObject") : QPDFObjectHandle::newNull();
        for (auto& d : finder.draws) {
            auto x = xobjects.isDictionary() ? xobjects.getKey(d.name) : QPDFObjectHandle::newNull();
            if (!x.isStream()) continue;
            if (x.isImage()) {
                drawing.images.push_back({x, d.ctm});
                auto& u = use(x);
                // An image fills the unit square, so its drawn sides are the lengths of the matrix
                // rows, whatever the rotation: 0 100 -50 0 gives 100 wide and 50 high.
                double w = std::hypot(d.ctm[0], d.ctm[1]), h = std::hypot(d.ctm[2], d.ctm[3]);
                // The first draw discards the listed size, and later ones keep the larger of each
                // side: 100 by 50, then 200 by 40, gives 200 by 50.
                if (!u.drawn) u.width = u.height = 0;
                u.drawn = true;
                u.width = std::max(u.width, w);
                u.height = std::max(u.height, h);
            } else if (x.isFormXObject() && onStack_.insert(x.getObjGen()).second) {
                auto dict = x.getDict();
                // A form whose matrix is missing or not of six entries is drawn with the identity.
                matrix m = identity;
                auto given = dict.getKey("/Matrix");
                if (given.isArray() && given.getArrayNItems() == 6)
                    for (int i = 0; i < 6; ++i) given.getArrayItem(i).getValueAsNumber(m[size_t(i)]);
                auto own = dict.getKey("/Resources");
                // A form without its own resources looks names up in those of the content that
                // draws it.
                walk(x, own.isDictionary() ? own : res, matrixTimes(m, d.ctm), depth + 1);
                // Only a form still being walked is barred, which stops cycles; drawn again later,
                // it is walked again, as its matrix may differ.
                onStack_.erase(x.getObjGen());
            }
        }
    }

    QPDF& doc_;
    int budget_ = parseBudget;
    std::set<QPDFObjGen> onStack_;
};

} // namespace

std::array<double, 6> matrixTimes(const std::array<double, 6>& m, const std::array<double, 6>& n) {
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

std::map<QPDFObjGen, imageUse> imageUses(QPDF& doc, const std::vector<QPDFObjectHandle>& pages) {
    drawWalker walker(doc);
    for (auto& p : pages) walker.page(p);
    return std::move(walker.uses);
}

// A fresh walker keeps the findings, and the parse budget, to this one page.
pageDrawing drawingOf(QPDF& doc, QPDFObjectHandle page) {
    drawWalker walker(doc);
    walker.page(page);
    return std::move(walker.drawing);
}

} // namespace tarvelo
