#include <gtest/gtest.h>

#include "textpdf/decode.h"
#include "textpdf/plausible.h"

#include <unicode/ucnv.h>

#include <memory>

using namespace tarvelo;

TEST(DecodeText, MarksValidityAndFallback) {
    struct row {
        std::string bytes, text;
        bool singleByte;
    };
    const row cases[] = {
        {"\xEF\xBB\xBF" "A", "A", false},
        {std::string("\xFF\xFE" "A\0B\0", 6), "AB", false},
        {std::string("\xFE\xFF\0A\0B", 6), "AB", false},
        {std::string("\xFF\xFE" "A\0B", 5), "A", false},
        {"\xFF\xFE\x3D\xD8", "\uFFFD", false},
        {"\xFF\xFE", "", false},
        {"", "", false},
        {"\xFF", "\u00FF", true},
        {"\x93Hi\x94", "\u201CHi\u201D", true},
        {"\x81", "\uFFFD", true},
        {"\xEF\xBB\xBF\xE9", "\u00E9", true},
        // Surrogate pairs in both byte orders, and surrogates without partners.
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\U0001F600", false},
        {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\U0001F600", false},
        {std::string("\xFF\xFE\x3D\xD8" "A\0", 6), "\uFFFDA", false},
        {std::string("\xFF\xFE\x00\xDC" "A\0", 6), "\uFFFDA", false},
        {std::string("\xFE\xFF\xDE\x00\xD8\x3D", 6), "\uFFFD\uFFFD", false},
        // A UTF-8 mark hands the rest to the UTF-8 test, never to UTF-16.
        {"\xEF\xBB\xBF", "", false},
        {"\xEF\xBB\xBF\xFF\xFE", "\u00FF\u00FE", true},
        {"\xEF\xBB", "\u00EF\u00BB", true},
        // Overlong forms and encoded surrogates are not UTF-8.
        {"\xC0\x80", "\u00C0\u20AC", true},
        {"\xED\xA0\x80", "\u00ED\u00A0\u20AC", true},
        {"\xF4\x90\x80\x80", "\u00F4\uFFFD\u20AC\u20AC", true},
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80", "\u05E9\u05DC\u05D5\u05DD \U0001F600", false},
        // BOM-less UTF-16 of ASCII is valid UTF-8 with NULs in it.
        {std::string("H\0i\0", 4), std::string("H\0i\0", 4), false},
    };
    for (const auto& c : cases) {
        decodedText got = decodeText(c.bytes);
        EXPECT_EQ(got.text, c.text) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.singleByte, c.singleByte) << testing::PrintToString(c.bytes);
    }
}

// Every defined Windows-1252 byte must read as ICU's own table has it; the
// five undefined ones (which ICU passes through as C1 controls) as U+FFFD.
TEST(DecodeText, Windows1252AgreesWithICU) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("windows-1252", &status), ucnv_close);
    ASSERT_TRUE(U_SUCCESS(status));
    for (int b = 0; b < 256; ++b) {
        // A leading C0 makes the content invalid UTF-8.
        std::string bytes = {'\xC0', static_cast<char>(b)};
        char want[8];
        status = U_ZERO_ERROR;
        int32_t n = ucnv_toAlgorithmic(UCNV_UTF8, cnv.get(), want, sizeof want, bytes.data(), 2, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::string expected(want, n);
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) expected = "\u00C0\uFFFD";
        decodedText got = decodeText(bytes);
        EXPECT_TRUE(got.singleByte);
        EXPECT_EQ(got.text, expected) << "byte " << b;
    }
}

TEST(NormalizeText, LineEndsTabsAndControls) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\rc\td", "a\nb\nc    d"},
        {"first\n\fsecond", "first\nsecond"},
        {"\r\r\n\n", "\n\n\n"},
        {"\t\t", "        "},
        {std::string("\0\x1B[1m\v\x1F!", 8), "[1m!"},
        {"\x7F\u0085\u009F\u00A0", "\x7F\u0085\u009F\u00A0"},
        {"\u05E9\r\n\u0627", "\u05E9\n\u0627"},
        {std::string("H\0i\0", 4), "Hi"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(normalizeText(in), want) << testing::PrintToString(in);
}

// A clean file is used as it stands, so it must be exactly the text that
// decoding and normalizing would give back unchanged.
TEST(CleanText, IsTextThatDecodingLeavesAlone) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain\nlines\n\n", true},
        {"\u05E9\u05DC\u05D5\u05DD \u4F60\u597D \U0001F600\x7F\u0085", true},
        {"a\r\nb", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"\x1B[1m", false},
        {"\xEF\xBB\xBF" "a", false},
        {"\xEF\xBB\xBF", false},
        {std::string("\xFF\xFE" "A\0", 4), false},
        {"caf\xE9", false},
        {"\xED\xA0\x80", false},
        {"\xC0\x80", false},
        {"trail\xE2\x82", false},
        // Long enough to be read eight bytes at a time.
        {"01234567\n89abcdef\x7F~ 0123456789", true},
        {"0123456\xD7\xA9" "abcdefghijklmnop", true},
        {"0123456789\x01" "abcdefghijklmnop", false},
        {"0123456789abcdef\r", false},
        {"abcdefg\xE9" "abcdefghijklmnop", false},
    };
    for (const auto& [bytes, clean] : cases) {
        EXPECT_EQ(isCleanText(bytes), clean) << testing::PrintToString(bytes);
        EXPECT_EQ(normalizeText(decodeText(bytes).text) == bytes, clean) << testing::PrintToString(bytes);
    }
}


namespace {

// text in the named encoding, by ICU's converter.
std::string encoded(const std::string& text, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open(name, &status), ucnv_close);
    std::string out(text.size() * 2 + 16, '\0');
    int32_t n = ucnv_fromAlgorithmic(cnv.get(), UCNV_UTF8, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << name;
    out.resize(static_cast<size_t>(n));
    return out;
}

} // namespace

// Files that are not UTF-8 are read in the multi-byte encoding the detector
// is sure of, only when all of the file reads in it; else in the single-byte
// encoding their letters fit, Windows-1252 unless another fits clearly better.
TEST(DecodeText, OlderEncodings) {
    const std::string japanese = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
                                 "ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。";
    const std::string russian = "Все люди рождаются свободными и равными в своем достоинстве и правах. Они наделены "
                                "разумом и совестью и должны поступать в отношении друг друга в духе братства.";
    struct row {
        std::string bytes, text, encoding;
        bool singleByte;
    };
    const std::string sjis = encoded(japanese, "Shift_JIS");
    const row cases[] = {
        {sjis, japanese, "Shift_JIS", false},
        {encoded(russian, "KOI8-R"), russian, "KOI8-R", true},
        {encoded(russian, "windows-1251"), russian, "Windows-1251", true},
        // Too short to tell: Windows-1252, as for any file that isn't UTF-8.
        {"caf\xE9", "caf\u00E9", "Windows-1252", true},
        // Latin-1 text reads the same in Windows-1252, which takes it.
        {"Les \xE9l\xE8ves de l'\xE9" "cole fran\xE7" "aise ont \xE9t\xE9 tr\xE8s \xE9mus par la f\xEAte de No\xEBl.",
         "Les \u00E9l\u00E8ves de l'\u00E9cole fran\u00E7aise ont \u00E9t\u00E9 tr\u00E8s \u00E9mus par la "
         "f\u00EAte de No\u00EBl.", "Windows-1252", true},
    };
    for (const auto& c : cases) {
        decodedText got = decodeText(c.bytes);
        EXPECT_EQ(got.encoding, c.encoding) << c.text;
        EXPECT_EQ(got.singleByte, c.singleByte) << c.text;
        EXPECT_EQ(got.text, c.text);
    }
    // Shift_JIS cut inside its last character does not read whole in it.
    decodedText cut = decodeText(sjis.substr(0, sjis.size() - 1));
    EXPECT_TRUE(cut.singleByte);
    EXPECT_EQ(cut.encoding, "Windows-1252");
}

// A sentence or two in an older encoding is read in the encoding whose
// letters it fits, not only the one its bytes suggest.
TEST(DecodeText, ShortTextsByTheirLetters) {
    const std::pair<const char*, std::string> cases[] = {
        {"KOI8-R", "Познание мира начинается с вопроса."},
        {"KOI8-R", "ПРИВЕТ, КАК ДЕЛА?"},
        {"Windows-1251", "Съешь же ещё этих мягких французских булок, да выпей чаю."},
        {"Windows-1251", "Добрый день"},
        {"ISO-8859-7", "Καλημέρα, τι κάνεις σήμερα; Άνοιξη!"},
        {"Windows-1253", "Άνοιξη στην Αθήνα, ένα μικρό σπίτι."},
        {"Windows-1250", "Příliš žluťoučký kůň úpěl ďábelské ódy."},
        {"Windows-1250", "Zażółć gęślą jaźń, to jest zdanie po polsku."},
        {"ISO-8859-2", "Šťastný žák čte knížku."},
        {"Windows-1254", "Güneşli bir gün, ağaçların altında oturduk."},
        {"Windows-1255", "שלום עולם, מה שלומך היום?"},
        {"Windows-1256", "مرحبا بالعالم، كيف حالك اليوم؟"},
        {"Windows-1252", "Les élèves ont été très émus par la fête de Noël."},
        {"Windows-1252", "Größe und Übermaß für Bäume."},
        {"Windows-1252", "El niño comió piña en el año."},
        {"Windows-1252", "Blåbærsyltetøj på brød."},
        {"Windows-1252", "A informação não está disponível."},
        {"Windows-1252", "It’s a “quote” – said he."},
    };
    for (const auto& [title, text] : cases) {
        decodedText got = decodeText(encoded(text, title));
        EXPECT_EQ(got.encoding, title) << text;
        EXPECT_EQ(got.text, text) << title;
        EXPECT_TRUE(got.singleByte);
    }
}

// The form names an encoding by any of its WHATWG labels; each one we
// offer reads through a converter that ICU has.
TEST(Encodings, LabelsNameThem) {
    for (const textEncoding& e : knownEncodings()) {
        EXPECT_EQ(encodingNamed(e.name), &e) << e.name;
        EXPECT_TRUE(!*e.icu || fromICU("a", e.icu, true)) << e.icu;
    }
    const std::pair<const char*, const char*> cases[] = {
        {" KOI8-R\t", "koi8-r"}, {"latin1", "windows-1252"}, {"ISO-8859-1", "windows-1252"}, {"sjis", "shift_jis"},
        {"gb2312", "gbk"}, {"iso-8859-9", "windows-1254"}, {"utf8", "utf-8"}, {"UTF-16", "utf-16le"},
    };
    for (auto [label, name] : cases) {
        const textEncoding* e = encodingNamed(label);
        ASSERT_TRUE(e) << label;
        EXPECT_STREQ(e->name, name) << label;
    }
    for (const char* label : {"", "koi8", "latin-9", "utf-7", "koi8-r x"})
        EXPECT_EQ(encodingNamed(label) != nullptr, std::string_view(label) == "koi8") << label;
}

// A chosen encoding reads every file without a byte-order mark, valid UTF-8
// or not; what it can't read becomes U+FFFD.
TEST(DecodeText, ChosenEncoding) {
    const std::string sjis = encoded("吾輩は猫である。", "Shift_JIS");
    struct row {
        std::string bytes;
        const char* label;
        std::string text, encoding;
    };
    const row cases[] = {
        {encoded("Познание", "KOI8-R"), "koi8-r", "Познание", "KOI8-R"},
        {encoded("Познание", "KOI8-R"), "windows-1251", "рПЪОБОЙЕ", "Windows-1251"},
        {"Привет", "windows-1251", "РџСЂРёРІРµС‚", "Windows-1251"},
        {"\xEF\xBB\xBF" "A\xD0", "koi8-r", "A\uFFFD", ""},
        {std::string("\xFE\xFF\0A", 4), "windows-1251", "A", ""},
        {std::string("H\0i\0", 4), "utf-16le", "Hi", ""},
        {"a\xFF" "b", "utf-8", "a\uFFFDb", ""},
        {sjis, "sjis", "吾輩は猫である。", "Shift_JIS"},
        {sjis.substr(0, sjis.size() - 1), "shift_jis", "吾輩は猫である\uFFFD", "Shift_JIS"},
        {"\x81", "windows-1252", "\uFFFD", "Windows-1252"},
    };
    for (const auto& c : cases) {
        decodedText got = decodeText(c.bytes, *encodingNamed(c.label));
        EXPECT_EQ(got.text, c.text) << c.label << " " << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.encoding, c.encoding) << c.label;
    }
}

// Each sign of a wrong reading costs: the second of each pair has the same
// characters as the first, or nearly, with one such sign added.
TEST(Plausibility, SignsOfAWrongReading) {
    const byteTable& cp1251 = *singleByteTable(*encodingNamed("windows-1251"));
    const byteTable& cp1252 = *singleByteTable(*encodingNamed("windows-1252"));
    struct row {
        const char* why;
        std::string likely, unlikely;
        const byteTable& table;
        letterSet set;
    };
    const row cases[] = {
        {"a capital inside a word", encoded("при", "windows-1251"), encoded("пРИ", "windows-1251"), cp1251,
         letterSet::cyrillic},
        {"two scripts in a word", encoded("x й", "windows-1251"), encoded("xй", "windows-1251"), cp1251,
         letterSet::cyrillic},
        {"a sign between letters", "\xBF" "ab", "a\xBF" "b", cp1252, letterSet::western},
        {"accented letters in a row", "\xE9t\xE9", "\xE9\xE9t", cp1252, letterSet::western},
        {"an undefined byte", "\xE9", "\x81", cp1252, letterSet::western},
    };
    for (const auto& c : cases)
        EXPECT_GT(weigh(c.likely, c.table, c.set).score, weigh(c.unlikely, c.table, c.set).score) << c.why;
    EXPECT_EQ(weigh(encoded("Привет, мир", "windows-1251"), cp1251, letterSet::cyrillic).letters, 9);
}
