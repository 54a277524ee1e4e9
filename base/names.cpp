// Naming helpers. Names from the page may be Windows paths, and output
// names must stay valid on FAT and NTFS drives, so Windows rules apply here.
#include <unicode/uchar.h>

#include <cctype>
#include <string>
#include <string_view>

#include "base/names.h"
#include "base/text.h"

namespace tarvelo {

namespace {

bool isSlash(char c) { return c == '/' || c == '\\'; }

bool hasPrefixFold(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (isSlash(a) && isSlash(b)) continue;
        if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))) return false;
    }
    return true;
}

// Length of a UNC "\\host\share" prefix whose host starts at from.
size_t uncLength(std::string_view p, size_t from) {
    int count = 0;
    for (size_t i = from; i < p.size(); ++i)
        if (isSlash(p[i]) && ++count == 2) return i;
    return p.size();
}

// Length of the volume at the front: "C:", "\\host\share", "\\.\device".
size_t volumeLength(std::string_view p) {
    if (p.empty()) return 0;
    size_t i = 0;
    nextRune(p, i);  // the drive "letter" may be any one character
    if (i < p.size() && p[i] == ':') return i + 1;
    if (!isSlash(p[0])) return 0;
    if (hasPrefixFold(p, "\\\\.\\UNC")) return uncLength(p, 8);
    if (hasPrefixFold(p, "\\\\.") || hasPrefixFold(p, "\\\\?") || hasPrefixFold(p, "\\??")) {
        if (p.size() == 3) return 3;
        if (p.size() < 4) return p.size();
        for (size_t k = 4; k < p.size(); ++k)
            if (isSlash(p[k])) return k;
        return p.size();
    }
    if (p.size() >= 2 && isSlash(p[1])) return uncLength(p, 2);
    return 0;
}

// Characters that don't show as themselves: controls (C0, DEL, C1, among
// them the terminal's CSI), format characters (the bidirectional marks,
// which can make a name show another extension than it has,
// "cod\u202Efdp.exe"; zero-width spaces; the byte-order mark) and line and
// paragraph separators. The zero-width joiner and non-joiner stay: Persian
// and Indic words and emoji are spelled with them, and they move nothing.
bool invisible(char32_t c) {
    if (c == 0x200C || c == 0x200D) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: return false;
    }
}

bool forbidden(char32_t c) {
    return invisible(c) || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
           c == '*';
}

} // namespace

std::string lastElement(std::string_view name) {
    if (name.empty()) return ".";
    while (!name.empty() && isSlash(name.back())) name.remove_suffix(1);
    name.remove_prefix(volumeLength(name));
    size_t i = name.size();
    while (i > 0 && !isSlash(name[i - 1])) --i;
    name.remove_prefix(i);
    return name.empty() ? "\\" : std::string(name);
}

std::string extOf(std::string_view name) {
    for (size_t i = name.size(); i > 0; --i) {
        char c = name[i - 1];
        if (isSlash(c)) break;
        if (c == '.') return std::string(name.substr(i - 1));
    }
    return "";
}

std::string safeChars(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        char32_t c = nextRune(name, i);
        if (c == badRune) appendUTF8(out, U'\uFFFD');
        else if (forbidden(c)) out += '_';
        else appendUTF8(out, c);
    }
    return out;
}

std::string baseName(std::string_view name) {
    std::string element = lastElement(name);
    std::string ext = extOf(name);
    if (element.size() >= ext.size() && element.compare(element.size() - ext.size(), ext.size(), ext) == 0)
        element.resize(element.size() - ext.size());
    std::string out = safeChars(element);
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "document" : out;
}

std::string fitName(std::string_view name) {
    // File systems take 255 bytes a name; " (9999)" must still fit.
    constexpr size_t longest = 255 - 7;
    if (name.size() <= longest) return std::string(name);
    std::string ext = extOf(name);
    if (ext.size() > longest / 2) ext.clear();
    std::string_view stem = name.substr(0, name.size() - ext.size());
    size_t cut = longest - ext.size();
    // Back to the start of a character, so that no UTF-8 sequence is split.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    return std::string(stem.substr(0, cut)) + ext;
}

} // namespace tarvelo
