/*
 * Checks that a mapped file shows exactly the bytes on disk, from an empty file to one of 3 MiB,
 * and that opening a missing one names its path.
 */
#include <gtest/gtest.h>

#include <utility>

#include "base/mappedfile.h"
#include "fixture.h"

using namespace tarvelo;

TEST(MappedFile, GivesTheBytesWhileItLives) {
    scratch s;
    std::string big(3 << 20, 'x');
    // A leading NUL would make any comparison that treats the bytes as a C string see nothing.
    big[0] = '\0';
    big.back() = 'z';
    for (const std::string& content : {std::string(), std::string("a\r\nb"), big}) {
        auto m = mappedFile::open(s.write("f", content));
        ASSERT_TRUE(m) << m.error().text();
        EXPECT_EQ(m->bytes(), content);
        // A moved file keeps the mapping; the one it came from is empty.
        mappedFile kept(std::move(*m));
        EXPECT_EQ(kept.bytes(), content);
        EXPECT_TRUE(m->bytes().empty());
    }
    auto missing = mappedFile::open(s.path("none"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("open " + s.path("none") + ": "), std::string::npos);
}
