#include <gtest/gtest.h>

#include "fixture.h"
#include "pdftools/prepare.h"

TEST(RelaxPDFVersion, ChangesOnlyTheMinorDigit) {
    scratch s;
    const std::string tail = "\n1 0 obj << >> endobj\n%%EOF\n";
    struct tc {
        std::string content;
        std::string want;
    } cases[] = {
        {"%PDF-1.4" + tail, "%PDF-1.7" + tail},
        {"%PDF-1.0" + tail, "%PDF-1.7" + tail},
        {"%PDF-1.6" + tail, "%PDF-1.7" + tail},
        {"%PDF-1.7" + tail, "%PDF-1.7" + tail},
        {"%PDF-1.9" + tail, "%PDF-1.9" + tail},
        {"%PDF-2.0" + tail, "%PDF-2.0" + tail},
        {std::string(100, 'j') + "%PDF-1.3" + tail, std::string(100, 'j') + "%PDF-1.7" + tail},
        {std::string(1016, 'j') + "%PDF-1.3", std::string(1016, 'j') + "%PDF-1.7"},
        {std::string(1017, 'j') + "%PDF-1.3", std::string(1017, 'j') + "%PDF-1.3"},
        {"\xff\xd8\xff\xe0 a JPEG", "\xff\xd8\xff\xe0 a JPEG"},
        {"%PDF-1.", "%PDF-1."},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string p = s.write("x.pdf", c.content);
        ASSERT_TRUE(relaxPDFVersion(p)) << c.content.substr(0, 20);
        EXPECT_EQ(readAll(p), c.want) << c.content.substr(0, 20);
    }
    auto missing = relaxPDFVersion(s.path("missing.pdf"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no such file or directory");
    EXPECT_FALSE(exists(s.path("missing.pdf")));
}

TEST(ShortErr, Table) {
    const std::string l200(200, 'x'), l170(170, 'y');
    const std::pair<std::string, std::string> cases[] = {
        {"validate C:\\Temp\\x\\000.pdf: read context: xref table: corrupt", "corrupt"},
        {l200, std::string(160, 'x') + "…"},
        {"head: " + l170, ("head: " + l170).substr(0, 160) + "…"},
        {": only", ": only"},
        {"a: " + std::string(157, 'z'), std::string(157, 'z')},
        {"a: " + std::string(158, 'z'), "a: " + std::string(157, 'z') + "…"},
        {"plain", "plain"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(shortErr(error(in)), want) << in.substr(0, 30);
}

TEST(WithNotes, JoinsNotesAfterADot) {
    EXPECT_EQ(withNotes("2 files merged", {}), "2 files merged");
    EXPECT_EQ(withNotes("3 files merged", {"a.pdf: x", "b.pdf: y"}), "3 files merged · a.pdf: x; b.pdf: y");
}
