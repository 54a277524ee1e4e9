#include "textpdf/scripts.h"

#include "base/text.h"

namespace tarvelo {

bool needsShaping(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Both blocks lie in U+0900-U+17FF, whose UTF-8 starts with E0 or E1;
        // no other byte can begin one of their characters.
        if (auto b = static_cast<unsigned char>(text[i]); b != 0xE0 && b != 0xE1) {
            ++i;
            continue;
        }
        char32_t c = nextRune(text, i);
        if ((c >= 0x0900 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF)) return true;
    }
    return false;
}

} // namespace tarvelo
