/*
 * Brings "/Rotate" entries to the four values readers use, on the pages and on the tree nodes they
 * inherit from. One function works out the value for both reading and rewriting, so the two agree.
 */
#include "pdftools/rotation.h"

#include <cmath>
#include <set>

namespace tarvelo {

namespace {

bool normalise(QPDFObjectHandle node) {
    QPDFObjectHandle value = node.getKey("/Rotate");
    // A missing entry stays missing, so that the page goes on inheriting.
    if (value.isNull()) return false;
    const int64_t r = readerRotation(value);
    if (value.isInteger() && value.getIntValue() == r) return false;
    node.replaceKey("/Rotate", QPDFObjectHandle::newInteger(r));
    return true;
}

} // namespace

int64_t readerRotation(QPDFObjectHandle value) {
    int64_t r = 0;
    if (value.isInteger()) {
        r = value.getIntValue();
    } else if (value.isReal()) {
        const double d = value.getNumericValue();
        // Written as a negation to reject NaN too; the bound keeps the cast in range.
        if (!(std::fabs(d) < 1e15) || d != std::trunc(d)) return 0;
        r = static_cast<int64_t>(d);
    }
    if (r % 90 != 0) return 0;
    r %= 360;
    return r < 0 ? r + 360 : r;
}

bool normaliseRotations(QPDF& pdf) {
    std::set<QPDFObjGen> nodes;
    bool changed = false;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        changed |= normalise(page);
        for (QPDFObjectHandle up = page.getKey("/Parent"); up.isDictionary(); up = up.getKey("/Parent")) {
            // A node met before has had its ancestors done; this also ends parent loops.
            if (up.isIndirect() && !nodes.insert(up.getObjGen()).second) break;
            changed |= normalise(up);
        }
    }
    return changed;
}

} // namespace tarvelo
