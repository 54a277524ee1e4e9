/*
 * Works out from a PDF image's dictionary how its samples are laid out, and writes such a layout
 * back as decode parameters. layoutOf() gathers the sides, depth and component count, with 0
 * standing for a value that is missing or unusable, and gives up if one of them is.
 */
#include "pdftools/imagestream.h"

namespace tarvelo {

namespace {

// Wider or taller than any image a PDF reader would draw.
constexpr int64_t sideLimit = 1 << 20;

// Returns 0 for a missing key, a non-integer, or a value outside 1 to 1048576.
int64_t positive(QPDFObjectHandle v) {
    return v.isInteger() && v.getIntValue() > 0 && v.getIntValue() <= sideLimit ? v.getIntValue() : 0;
}

} // namespace

int componentsOf(QPDFObjectHandle space) {
    if (space.isName()) {
        const std::string n = space.getName();
        if (n == "/DeviceGray" || n == "/G") return 1;
        if (n == "/DeviceRGB" || n == "/RGB") return 3;
        if (n == "/DeviceCMYK" || n == "/CMYK") return 4;
        return 0;
    }
    if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName()) return 0;
    const std::string family = space.getArrayItem(0).getName();
    auto arg = space.getArrayNItems() > 1 ? space.getArrayItem(1) : QPDFObjectHandle::newNull();
    // An Indexed sample is one palette index, whatever the colour space beneath it.
    if (family == "/CalGray" || family == "/Indexed" || family == "/I" || family == "/Separation") return 1;
    if (family == "/CalRGB" || family == "/Lab") return 3;
    // The argument lists the colorant names, one component for each.
    if (family == "/DeviceN") return arg.isArray() ? arg.getArrayNItems() : 0;
    if (family == "/ICCBased" && arg.isStream()) {
        auto n = arg.getDict().getKey("/N");
        return n.isInteger() && n.getIntValue() >= 1 && n.getIntValue() <= 4 ? int(n.getIntValue()) : 0;
    }
    return 0;
}

std::optional<sampleLayout> layoutOf(QPDFObjectHandle image) {
    auto d = image.getDict();
    sampleLayout l;
    l.width = size_t(positive(d.getKey("/Width")));
    l.height = size_t(positive(d.getKey("/Height")));
    // A stencil mask has one bit a sample and no colour space, so whatever the dictionary says of
    // either is ignored.
    bool mask = d.getKey("/ImageMask").isBool() && d.getKey("/ImageMask").getBoolValue();
    auto bits = d.getKey("/BitsPerComponent");
    l.bits = mask ? 1 : bits.isInteger() ? int(bits.getIntValue()) : 0;
    l.components = mask ? 1 : componentsOf(d.getKey("/ColorSpace"));
    bool depthKnown = l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16;
    if (l.width == 0 || l.height == 0 || l.components == 0 || !depthKnown) return std::nullopt;
    return l;
}

bool unfiltered(QPDFObjectHandle dict) {
    auto filter = dict.getKey("/Filter");
    // An empty filter array means the same as no filter.
    return filter.isNull() || (filter.isArray() && filter.getArrayNItems() == 0);
}

QPDFObjectHandle predictorParms(const sampleLayout& layout) {
    auto d = QPDFObjectHandle::newDictionary();
    // 15 announces PNG prediction, where each row starts with a byte naming its filter; the other
    // entries let a reader work out the row length.
    d.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
    d.replaceKey("/Colors", QPDFObjectHandle::newInteger(layout.components));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(layout.bits));
    d.replaceKey("/Columns", QPDFObjectHandle::newInteger(int64_t(layout.width)));
    return d;
}

} // namespace tarvelo
