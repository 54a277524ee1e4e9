/*
 * Drives fileSource and qpdf's FileInputSource through one fixed sequence of 5000 random
 * operations on the same 300,000-byte file. Each operation goes to both sources, so their
 * positions, results and buffers should stay in lockstep, and the first difference ends the test.
 * A missing file must make the constructor throw.
 */
#include <gtest/gtest.h>
#include <qpdf/FileInputSource.hh>

#include <random>

#include "fixture.h"
#include "pdftools/filesource.h"

using namespace tarvelo;

// The same random walk of reads, seeks and line skips over both sources
// must see the same bytes and positions as qpdf's own file source.
TEST(FileSource, BehavesLikeQpdfsFileSource) {
    scratch s;
    std::mt19937 rng(7);
    std::string content;
    const char alphabet[] = "ab\r\n %PDF";
    for (int i = 0; i < 300000; ++i) content += alphabet[rng() % (sizeof alphabet - 1)];
    std::string path = s.write("f.pdf", content);

    fileSource ours(path);
    FileInputSource theirs(path.c_str());
    std::vector<char> a(100000), b(100000);
    for (int step = 0; step < 5000; ++step) {
        switch (rng() % 5) {
        case 0: {
            // Targets run up to 9 bytes past the end, so seeking beyond the file is covered too.
            qpdf_offset_t to = rng() % (content.size() + 10);
            ours.seek(to, SEEK_SET);
            theirs.seek(to, SEEK_SET);
            break;
        }
        case 1: {
            qpdf_offset_t back = -static_cast<qpdf_offset_t>(rng() % 50);
            ours.seek(back, SEEK_END);
            theirs.seek(back, SEEK_END);
            break;
        }
        case 2: {
            size_t n = rng() % 3 == 0 ? rng() % 100000 : rng() % 20;
            ASSERT_EQ(ours.read(a.data(), n), theirs.read(b.data(), n)) << step;
            // Compares all n bytes even after a short read: both buffers start zeroed and get the
            // same reads, so their leftover tails must match as well.
            ASSERT_EQ(std::string(a.data(), n), std::string(b.data(), n)) << step;
            ASSERT_EQ(ours.getLastOffset(), theirs.getLastOffset()) << step;
            break;
        }
        case 3:
            ASSERT_EQ(ours.findAndSkipNextEOL(), theirs.findAndSkipNextEOL()) << step;
            break;
        case 4:
            // unreadCh needs a byte that was just read, so this step is skipped at or past the
            // end.
            if (ours.tell() < static_cast<qpdf_offset_t>(content.size())) {
                char c = 0;
                ASSERT_EQ(ours.read(&c, 1), theirs.read(&c, 1));
                ours.unreadCh(c);
                theirs.unreadCh(c);
            }
            break;
        }
        ASSERT_EQ(ours.tell(), theirs.tell()) << step;
    }
    EXPECT_THROW(fileSource(s.path("missing.pdf")), std::runtime_error);
}
