/*
 * Finds encodings by label in one static table and turns bytes in them into UTF-8. encodingNamed
 * returns a pointer into that table, and singleByteTable uses the entry's position to find its
 * byte table. Where there is one, fromSingleByte converts by lookup; for other encodings fromICU
 * runs a converter by name. The byte tables are built together on the first singleByteTable call
 * and then stay unchanged.
 */
#include "textpdf/encodings.h"

#include "base/text.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarvelo {

namespace {

// The labels are the WHATWG Encoding Standard's; where it reads one
// encoding as a larger one (ISO-8859-1 as Windows-1252, GB2312 as GBK),
// so do we.
const textEncoding encodings[] = {
    {"utf-8", "UTF-8", "", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf8 x-unicode20utf8"},
    {"utf-16le", "UTF-16LE", "", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16"},
    {"utf-16be", "UTF-16BE", "", "unicodefffe"},
    {"windows-1252", "Windows-1252", "",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 us-ascii x-cp1252"},
    {"windows-1250", "Windows-1250", "windows-1250", "cp1250 x-cp1250"},
    {"iso-8859-2", "ISO-8859-2", "ISO-8859-2",
     "csisolatin2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"windows-1251", "Windows-1251", "windows-1251", "cp1251 x-cp1251"},
    {"koi8-r", "KOI8-R", "KOI8-R", "cskoi8r koi koi8 koi8_r"},
    {"koi8-u", "KOI8-U", "KOI8-U", "koi8-ru"},
    {"iso-8859-5", "ISO-8859-5", "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ibm866", "IBM866", "ibm-866", "866 cp866 csibm866"},
    {"windows-1253", "Windows-1253", "windows-1253", "cp1253 x-cp1253"},
    {"iso-8859-7", "ISO-8859-7", "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-ir-126 iso8859-7 iso88597 iso_8859-7 iso_8859-7:1987 "
     "sun_eu_greek"},
    {"windows-1254", "Windows-1254", "windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 x-cp1254"},
    {"windows-1257", "Windows-1257", "windows-1257", "cp1257 x-cp1257"},
    {"windows-1255", "Windows-1255", "windows-1255", "cp1255 x-cp1255"},
    {"windows-1256", "Windows-1256", "windows-1256", "cp1256 x-cp1256"},
    {"shift_jis", "Shift_JIS", "Shift_JIS", "csshiftjis ms932 ms_kanji shift-jis sjis windows-31j x-sjis"},
    {"euc-jp", "EUC-JP", "EUC-JP", "cseucpkdfmtjapanese x-euc-jp"},
    {"iso-2022-jp", "ISO-2022-JP", "ISO-2022-JP", "csiso2022jp"},
    {"gbk", "GBK", "GBK", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 iso-ir-58 x-gbk"},
    {"gb18030", "GB18030", "GB18030", ""},
    {"big5", "Big5", "windows-950", "big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"euc-kr", "EUC-KR", "windows-949",
     "cseuckr csksc56011987 iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
};

// Windows-1252 from 80 to 9F; the five bytes it leaves undefined read as
// U+FFFD. Everything else is ISO-8859-1, so the table is total.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

using converter = std::unique_ptr<UConverter, void (*)(UConverter*)>;

// The result is empty when ICU can't open the name, so callers test it before use. Each call opens
// a converter of its own, so callbacks set on one don't reach another.
converter openConverter(const char* icu) {
    UErrorCode status = U_ZERO_ERROR;
    converter cnv(ucnv_open(icu, &status), ucnv_close);
    if (U_FAILURE(status)) cnv.reset();
    return cnv;
}

// The table of an ICU converter that reads every byte as one character;
// none for the others.
std::optional<byteTable> tableOf(const char* icu) {
    converter cnv = openConverter(icu);
    // Both sizes must be 1: a multi-byte encoding such as Shift_JIS also has one-byte characters,
    // but its maximum is larger.
    if (!cnv || ucnv_getMaxCharSize(cnv.get()) != 1 || ucnv_getMinCharSize(cnv.get()) != 1) return std::nullopt;
    byteTable t;
    for (unsigned b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        UChar units[4];
        UErrorCode status = U_ZERO_ERROR;
        // Each byte is read from the converter's initial state, so no entry depends on the byte
        // before it.
        ucnv_resetToUnicode(cnv.get());
        int32_t n = ucnv_toUChars(cnv.get(), units, 4, &byte, 1, &status);
        UChar32 c = 0xFFFD;
        // U16_GET joins a surrogate pair into one character. A byte that fails or yields nothing
        // keeps U+FFFD, so all 256 entries are filled.
        if (U_SUCCESS(status) && n > 0) U16_GET(units, 0, 0, n, c);
        t[b] = static_cast<char32_t>(c);
    }
    return t;
}

// Only label is lowered, so name must already be in lower case, as the table's names and labels
// are. The length check keeps name[i] in range.
bool labelIs(std::string_view label, std::string_view name) {
    if (label.size() != name.size()) return false;
    for (size_t i = 0; i < label.size(); ++i) {
        char c = label[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

} // namespace

std::span<const textEncoding> knownEncodings() { return encodings; }

const textEncoding* encodingNamed(std::string_view label) {
    // The standard's own trimming: ASCII white space only.
    constexpr std::string_view blanks = "\t\n\f\r ";
    // For a label of blanks alone the search gives npos, and min cuts that to the whole size. The
    // label is then empty, and on the next line npos + 1 wraps to 0, so nothing more is removed.
    label.remove_prefix(std::min(label.size(), label.find_first_not_of(blanks)));
    // For " UTF-8 " six characters are left here and the last non-blank is at 4, so 6 - 5 = 1 is
    // removed.
    label.remove_suffix(label.size() - (label.find_last_not_of(blanks) + 1));
    for (const textEncoding& e : encodings) {
        if (labelIs(label, e.name)) return &e;
        std::string_view others = e.labels;
        for (size_t at = 0; at < others.size();) {
            // After the last label find gives npos, which min turns into the end of the string; at
            // then lies past the end and the loop stops.
            size_t end = std::min(others.find(' ', at), others.size());
            if (labelIs(label, others.substr(at, end - at))) return &e;
            at = end + 1;
        }
    }
    return nullptr;
}

const byteTable* singleByteTable(const textEncoding& e) {
    // Built once, on first use, and never changed afterwards, so the pointers handed out stay
    // valid. The language makes this initialization safe when several threads arrive together.
    static const auto tables = [] {
        std::vector<std::optional<byteTable>> all;
        for (const textEncoding& known : encodings) {
            if (std::string_view(known.name) == "windows-1252") {
                byteTable t;
                for (unsigned b = 0; b < 256; ++b) t[b] = b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : b;
                all.emplace_back(t);
            } else {
                // An entry without a table still gets an empty slot, since the lookup below relies
                // on both sequences having the same positions.
                all.push_back(*known.icu ? tableOf(known.icu) : std::nullopt);
            }
        }
        return all;
    }();
    // The index is the distance from the start of encodings, so e must be a reference to an
    // element of that array; a copy of one would give a meaningless index.
    const auto& t = tables[static_cast<size_t>(&e - encodings)];
    return t ? &*t : nullptr;
}

std::string fromSingleByte(std::string_view s, const byteTable& table) {
    // Each byte's UTF-8, worked out once; most bytes are ASCII and copied.
    std::array<char, 4 * 256> utf8;
    std::array<uint8_t, 256> length;
    // Byte b has the four chars from 4 * b, the most UTF-8 needs. In Windows-1252 byte 80 is
    // U+20AC, so length[0x80] is 3 and its bytes start at 512.
    for (unsigned b = 0; b < 256; ++b) {
        std::string one;
        appendUTF8(one, table[b]);
        length[b] = static_cast<uint8_t>(one.size());
        std::copy(one.begin(), one.end(), utf8.begin() + 4 * b);
    }
    // Adding up the lengths first lets the output be allocated once at its exact size, which the
    // writes below fill without growing it.
    size_t total = 0;
    for (unsigned char b : s) total += length[b];
    std::string out(total, '\0');
    size_t k = 0;
    for (unsigned char b : s) {
        // The second test matters for a table that reads a byte below 80 as something else; such a
        // byte takes its UTF-8 from the lookup.
        if (b < 0x80 && table[b] == b) {
            out[k++] = static_cast<char>(b);
        } else {
            for (unsigned j = 0; j < length[b]; ++j) out[k++] = utf8[4 * b + j];
        }
    }
    return out;
}

std::optional<std::string> fromICU(std::string_view s, const char* icu, bool strict) {
    converter cnv = openConverter(icu);
    // ICU counts in int32_t, and the buffer below has one unit more than s has bytes, hence the
    // limit of INT32_MAX - 1.
    if (!cnv || s.size() > static_cast<size_t>(INT32_MAX) - 1) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (strict) {
        // With the stop callback an unreadable sequence makes ucnv_toUChars fail, and the caller
        // gets nullopt instead of text with substitutes.
        ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    } else {
        // A converter whose own substitute is the byte 1A reads what it
        // can't as the control U+001A, which normalizing would drop without
        // a trace; any other substitute makes it U+FFFD.
        ucnv_setSubstChars(cnv.get(), "?", 1, &status);
    }
    // No encoding here takes more than one UTF-16 unit a byte.
    std::u16string units(s.size() + 1, u'\0');
    int32_t n = ucnv_toUChars(cnv.get(), units.data(), static_cast<int32_t>(units.size()), s.data(),
                              static_cast<int32_t>(s.size()), &status);
    // The not-terminated warning isn't an error to U_FAILURE. It means the units filled the whole
    // buffer, leaving no room for the closing NUL, which the size chosen above rules out for a
    // good reading.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    int32_t length = 0;
    // This first call only measures: with no room to write it sets length and reports an overflow,
    // which is expected here. Empty text needs no room and gives no error.
    u_strToUTF8WithSub(nullptr, 0, &length, units.data(), n, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    // ICU functions return at once when status already holds an error, so the expected overflow
    // must be cleared before the second call.
    status = U_ZERO_ERROR;
    std::string out(static_cast<size_t>(length), '\0');
    u_strToUTF8WithSub(out.data(), length, &length, units.data(), n, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

} // namespace tarvelo
