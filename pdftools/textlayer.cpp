/*
 * Writes recognised words as invisible text operators, and tells whether a content stream holds
 * nothing but such text. The check parses the stream operator by operator, following the render
 * mode through saved and restored states.
 */
#include "pdftools/textlayer.h"

#include <set>

#include "pdftools/glyphless.h"
#include "pdftools/pagelayout.h"

namespace tarvelo {

namespace {

// The glyphless font's advance, in ems.
constexpr double advance = 0.5;

// Operators that set state or show text but paint nothing.
const std::set<std::string>& textStateOps() {
    // An operator not listed fails the check: painting and Do, but also marked content such as
    // BMC.
    static const std::set<std::string> ops{"q",  "Q",  "cm", "BT", "ET", "Tr", "Tf", "Tz", "Tm", "Td", "TD",
                                           "T*", "Tc", "Tw", "TL", "Ts", "Tj", "TJ", "'",  "\"", "gs", "g",
                                           "G",  "rg", "RG", "k",  "K",  "cs", "CS", "sc", "SC", "scn", "SCN"};
    return ops;
}

class layerCheck : public QPDFObjectHandle::ParserCallbacks {
public:
    bool ok = true;
    bool shown = false;
    int depth = 0;

    void handleObject(QPDFObjectHandle obj) override {
        if (!obj.isOperator()) {
            last_ = obj;
            return;
        }
        const std::string op = obj.getOperatorValue();
        if (!textStateOps().count(op)) ok = false;
        if (op == "q") {
            // The render mode is part of the graphics state, so a Q brings back the one in force
            // at its q.
            modes_.push_back(mode_);
            ++depth;
        } else if (op == "Q") {
            if (--depth < 0 || modes_.empty()) {
                ok = false;
                return;
            }
            mode_ = modes_.back();
            modes_.pop_back();
        } else if (op == "Tr") {
            // Tr takes one operand, the object just before it; -1 matches no mode, so text shown
            // under it fails.
            mode_ = last_.isInteger() ? last_.getIntValue() : -1;
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            shown = true;
            if (mode_ != 3) ok = false;
        }
    }
    void handleEOF() override {}

private:
    QPDFObjectHandle last_;
    int64_t mode_ = 0;
    std::vector<int64_t> modes_;
};

} // namespace

std::string textLayerOps(const std::vector<ocrWord>& words, size_t height, const std::string& font) {
    std::string ops = "3 Tr\n";
    for (const auto& w : words) {
        const double size = w.bottom - w.top, width = w.right - w.left;
        const auto codes = glyphlessCodes(w.text);
        if (size <= 0 || width <= 0 || codes.codes == 0) continue;
        // Tz is a percentage: 4 codes at size 20 run 4 * 0.5 * 20 = 40 wide, so a box 60 wide
        // needs 150. The test above keeps the divisor from being zero.
        const double stretch = 100 * width / (double(codes.codes) * advance * size);
        ops += "BT " + font + " " + pdfNumber(size) + " Tf " + pdfNumber(stretch) + " Tz 1 0 0 1 " +
               pdfNumber(w.left) + " " + pdfNumber(double(height) - w.bottom) + " Tm " + codes.hex + " Tj ET\n";
    }
    return ops;
}

bool invisibleTextOnly(QPDFObjectHandle stream) {
    layerCheck check;
    try {
        QPDFObjectHandle::parseContentStream(stream, &check);
    } catch (const std::exception&) {
        return false;
    }
    // A stream that shows no text is not a layer, and an unmatched q leaves depth above 0.
    return check.ok && check.shown && check.depth == 0;
}

} // namespace tarvelo
