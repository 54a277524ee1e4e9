// libFuzzer target: arbitrary file bytes through decoding, normalisation,
// direction, shaping and reordering. Any crash, invalid UTF-8, lost
// character or file wrongly taken as clean is a finding.
#include "base/text.h"
#include "textpdf/bidi.h"
#include "textpdf/decode.h"
#include "textpdf/shape.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace tarvelo;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

size_t ligatures(const std::u32string& s) {
    return std::count_if(s.begin(), s.end(), [](char32_t c) { return c >= 0xFEF5 && c <= 0xFEFC; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    decodedText d = decodeText(std::string(bytes));
    std::u32string runes = toRunes(d.text);
    require(toUTF8(runes) == d.text);
    if (d.singleByte) require(runes.size() == size - (bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0));
    if (!d.singleByte && d.encoding.empty() && !bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF"))
        require(bytes.ends_with(d.text) && size - d.text.size() <= 3);

    std::string text = normalizeText(d.text);
    require(toUTF8(toRunes(text)) == text);
    // Clean files skip decoding, so they must be exactly those it leaves alone.
    require(isCleanText(bytes) == (text == bytes));
    for (size_t start = 0; start <= text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::u32string p = toRunes(std::string_view(text).substr(start, end - start));
        for (char32_t c : p) require(c >= 0x20);
        std::u32string shaped = shapeArabic(p);
        require(shaped.size() + ligatures(shaped) - ligatures(p) == p.size());
        bool rtl = paragraphRTL(p);
        require(visualOrder(shaped, rtl).size() == shaped.size());
        require(visualOrder(shaped, !rtl).size() == shaped.size());
        start = end + 1;
    }
    return 0;
}
