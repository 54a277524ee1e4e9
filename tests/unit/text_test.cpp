/*
 * Pins the exact output of the text helpers, mostly through tables of input and expected result,
 * and follows a size limit from a nested error to the HTTP answer. The tests share no state.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "server/reply.h"

using namespace tarvelo;

// The unit is chosen before rounding, so 1048575 bytes, one short of 1 MB, shows as 1024 KB. Exact
// halves go to the even digit: 2560 bytes is 2.5 KB and shows as 2.
TEST(Human, Table) {
    const std::pair<int64_t, const char*> cases[] = {
        {1073741824, "1.0 GB"}, {1342177280, "1.2 GB"}, {1048576, "1.0 MB"}, {1048575, "1024 KB"},
        {65536, "64 KB"},       {2560, "2 KB"},         {1024, "1 KB"},       {1023, "1023 B"},
        {0, "0 B"},
    };
    for (auto [n, want] : cases) EXPECT_EQ(human(n), want) << n;
}

TEST(Quote, EscapesWhatIsNotPrintable) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", R"("report.pdf")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"tab\there\nnew", R"("tab\there\nnew")"},
        {"\x01\x7f", R"("\x01\x7f")"},
        {"zero\u200bwidth", R"("zero\u200bwidth")"},
        {"שלום.pdf", "\"שלום.pdf\""},
        {"发票.pdf", "\"发票.pdf\""},
        {"bad\xff", R"("bad\xff")"},
        {"nb\u00a0sp", R"("nb\u00a0sp")"},
        {"\U000E0001", R"("\U000e0001")"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want);
}

TEST(Json, EscapesHtmlAndSeparators) {
    nlohmann::ordered_json v;
    v["z"] = "<b>&</b>\u2028\u2029";
    v["a"] = "C:\\x\\a.pdf";
    EXPECT_EQ(jsonText(v), R"({"z":"\u003cb\u003e\u0026\u003c/b\u003e\u2028\u2029","a":"C:\\x\\a.pdf"})");
}

TEST(Error, SizeLimitFoundThroughWrapping) {
    error inner = error::tooLarge(1073741824);
    error outer = error::wrap("couldn't read \"a.pdf\": ", inner);
    error outermost = error::wrap("merge: ", outer);
    ASSERT_TRUE(outermost.bodyLimit());
    EXPECT_EQ(*outermost.bodyLimit(), 1073741824);
    EXPECT_EQ(outer.text(), "couldn't read \"a.pdf\": http: request body too large");
    EXPECT_FALSE(error("plain").bodyLimit());

    response w;
    // The answer is worded from the limit found inside, 1073741824 as 1.0 GB; the wrapping texts
    // don't reach the client.
    answer(w, outermost);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body(), "{\"error\":\"these files are too large to convert in one go (limit 1.0 GB). Try fewer or smaller files\"}\n");
}

// The whole string has to be the number, and one past INT64_MAX gives nothing rather than wrapping
// round.
TEST(ParseInt, DecimalWithSign) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"90", 90},         {"-90", -90},         {"+450", 450}, {"007", 7},
        {"", std::nullopt}, {"abc", std::nullopt}, {"45.0", std::nullopt}, {" 90", std::nullopt},
        {"90 ", std::nullopt}, {"+-1", std::nullopt}, {"--1", std::nullopt}, {"+", std::nullopt},
        {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}, {"0x10", std::nullopt},
    };
    for (auto [in, want] : cases) EXPECT_EQ(parseInt(in), want) << in;
}
