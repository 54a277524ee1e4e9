/*
 * Builds a TrueType file byte by byte and wraps it in the PDF objects that make it usable as a
 * font. tables() produces the table contents, glyphlessProgram() puts a directory in front of them
 * and patches one checksum last, and glyphlessFont() embeds the result together with the map from
 * toUnicodeMap(). glyphlessCodes() needs no document: it writes text as the codes which that map
 * turns back into characters.
 */
#include "pdftools/glyphless.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/text.h"

namespace tarvelo {

namespace {

// PDF measures glyphs in thousandths of an em, so at 1000 units the font's numbers and the PDF's
// are the same. The dictionaries in glyphlessFont() repeat 500 and 1000 as text and must change
// along with these constants.
constexpr int unitsPerEm = 1000;
constexpr int advance = 500;
constexpr int ascent = 1000;

// Big-endian bytes of a font table.
class tableBytes {
public:
    tableBytes& u16(uint32_t v) {
        // The high byte goes first and bits above the sixteenth are dropped, so u16(500) appends
        // 01 F4.
        bytes.push_back(char(v >> 8));
        bytes.push_back(char(v));
        return *this;
    }
    tableBytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xffff); }
    std::string bytes;
};

// Sums the data as big-endian 32-bit words, wrapping on overflow as the font format requires. A
// short last word is filled with zeros: the bytes 01 02 count as 0x01020000. The cast to uint8_t
// keeps bytes from 0x80 up from being sign-extended.
uint32_t checksum(const std::string& data) {
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? uint8_t(data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

struct table {
    const char* tag;
    std::string data;
};

// The tables, in the order of their tags, as the directory lists them.
std::vector<table> tables() {
    tableBytes cmap;  // format 4, no character mapped: the PDF names glyphs by CID
    // The subtable starts at 12, after 4 bytes of header and one 8-byte record.
    cmap.u16(0).u16(1).u16(3).u16(1).u32(12);
    cmap.u16(4).u16(24).u16(0).u16(2).u16(2).u16(0).u16(0);
    // Format 4 must end with a segment for 0xFFFF; adding the delta of 1 wraps it to glyph 0.
    // These 10 bytes and the 14 before them make the stated length of 24.
    cmap.u16(0xffff).u16(0).u16(0xffff).u16(1).u16(0);
    tableBytes head;
    // The third value, at byte 8 of the table, is the checksum adjustment. It has to stay zero
    // until glyphlessProgram() fills it in.
    head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(unitsPerEm);
    head.u32(0).u32(0).u32(0).u32(0);  // created, modified
    head.u16(0).u16(0).u16(0).u16(0);  // no outline: an empty box
    head.u16(0).u16(8).u16(2).u16(0).u16(0);
    tableBytes hhea;
    hhea.u32(0x00010000).u16(ascent).u16(0).u16(0).u16(advance);
    hhea.u16(0).u16(0).u16(0).u16(1).u16(0).u16(0);
    hhea.u16(0).u16(0).u16(0).u16(0).u16(0).u16(1);
    tableBytes hmtx;
    hmtx.u16(advance).u16(0);
    tableBytes loca;  // the one glyph holds no data
    // Two equal offsets mean a glyph of length zero, which is why glyf can be empty. They are
    // 16-bit because head selects the short format.
    loca.u16(0).u16(0);
    tableBytes maxp;
    maxp.u32(0x00010000).u16(1).u16(0).u16(0).u16(0).u16(0).u16(2);
    for (int i = 0; i < 8; ++i) maxp.u16(0);
    tableBytes name;
    name.u16(0).u16(0).u16(6);
    tableBytes post;
    post.u32(0x00030000).u32(0).u16(0).u16(0);
    for (int i = 0; i < 5; ++i) post.u32(0);
    return {{"cmap", cmap.bytes}, {"glyf", ""},        {"head", head.bytes},
            {"hhea", hhea.bytes}, {"hmtx", hmtx.bytes}, {"loca", loca.bytes},
            {"maxp", maxp.bytes}, {"name", name.bytes}, {"post", post.bytes}};
}

std::string toUnicodeMap() {
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Each code stands for itself. A range may only vary its last byte,
    // and a block holds at most 100 of them; surrogates stand for nothing.
    std::vector<std::string> ranges;
    // Leaving out the 8 surrogate rows makes 248 ranges, written below as blocks of 100, 100 and
    // 48.
    for (unsigned high = 0; high < 256; ++high) {
        if (high >= 0xD8 && high <= 0xDF) continue;
        char line[40];
        std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", high, high, high);
        ranges.push_back(line);
    }
    for (size_t i = 0; i < ranges.size(); i += 100) {
        size_t n = std::min<size_t>(100, ranges.size() - i);
        map += std::to_string(n) + " beginbfrange\n";
        for (size_t k = i; k < i + n; ++k) map += ranges[k];
        map += "endbfrange\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

QPDFObjectHandle parsed(const std::string& text) { return QPDFObjectHandle::parse(text); }

} // namespace

std::string glyphlessProgram() {
    auto all = tables();
    const uint16_t count = uint16_t(all.size());
    uint16_t power = 1, log = 0;
    while (power * 2 <= count) power *= 2, ++log;
    tableBytes font;
    // The search fields follow from the largest power of two within the count: 9 tables give power
    // 8 and log 3, hence 128, 3 and 16.
    font.u32(0x00010000).u16(count).u16(power * 16).u16(log).u16(count * 16 - power * 16);
    // Table data begins after the 12-byte header and 16 bytes for each directory entry, at 156 for
    // 9 tables.
    uint32_t offset = 12 + 16 * uint32_t(count);
    std::string body;
    size_t headAt = 0;
    for (const auto& t : all) {
        // cmap takes 36 bytes and glyf none, so head lands at 192 and its adjustment field at 200.
        if (std::string(t.tag) == "head") headAt = offset;
        font.bytes += t.tag;
        // The directory states the length without padding, while the offsets advance by the padded
        // size: head's 54 bytes occupy 56.
        font.u32(checksum(t.data)).u32(offset).u32(uint32_t(t.data.size()));
        std::string padded = t.data;
        padded.resize((padded.size() + 3) / 4 * 4, '\0');
        body += padded;
        offset += uint32_t(padded.size());
    }
    std::string program = font.bytes + body;
    // head's checkSumAdjustment makes the whole font sum to a fixed value.
    tableBytes adjust;
    // The sum is taken while the field is still zero, and the unsigned subtraction may wrap. Four
    // bytes replace four, so the offsets stay valid.
    adjust.u32(0xB1B0AFBA - checksum(program));
    program.replace(headAt + 8, 4, adjust.bytes);
    return program;
}

QPDFObjectHandle glyphlessFont(QPDF& pdf) {
    const std::string program = glyphlessProgram();
    auto file = pdf.newStream(program);
    // Length1 is the size of the font program before any compression.
    file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(int64_t(program.size())));
    auto descriptor = parsed("<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000]"
                             " /ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>");
    descriptor.replaceKey("/FontFile2", file);
    // Every CID draws glyph 0: two zero bytes for each of the 65536.
    auto gids = pdf.newStream(std::string(2 * 65536, '\0'));
    auto cidFont = parsed("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont"
                          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>");
    cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
    cidFont.replaceKey("/CIDToGIDMap", gids);
    auto font = parsed("<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H >>");
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({pdf.makeIndirectObject(cidFont)}));
    font.replaceKey("/ToUnicode", pdf.newStream(toUnicodeMap()));
    return pdf.makeIndirectObject(font);
}

glyphlessText glyphlessCodes(std::string_view utf8) {
    glyphlessText out;
    out.hex = "<";
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = nextRune(utf8, i);
        // Malformed input also becomes U+FFFD, so each decoded character yields exactly one code
        // of four digits, which code[5] can hold.
        if (c == badRune || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        char code[5];
        std::snprintf(code, sizeof code, "%04X", unsigned(c));
        out.hex += code;
        ++out.codes;
    }
    out.hex += ">";
    // "A€" comes out as <004120AC> with 2 codes, and empty text as <> with none.
    return out;
}

} // namespace tarvelo
