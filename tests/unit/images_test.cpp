/*
 * Builds small image files and EXIF blocks byte by byte, so that each test states the size,
 * resolution or orientation it expects back. The crafted files go to disk through a scratch
 * folder, then through readImageHeader and prepareImage, which must judge them by their headers.
 * Placement is tested apart from files: placeImage works out the page and the position, and
 * drawImage turns that into PDF drawing operators compared as text. The EXIF tests pass their
 * blocks to the parser straight from memory.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/limits.h"
#include "base/timelimit.h"
#include "pdftools/exif.h"
#include "pdftools/imageheader.h"
#include "pdftools/pagelayout.h"
#include "pdftools/prepareimage.h"
#include "fixture.h"

using namespace tarvelo;

namespace {

// Each char() keeps the low byte alone, so the shift picks the byte: 20000 gives 00 00 4E 20 here
// and 20 4E from le16.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string le24(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16)}; }
std::string le32(uint32_t v) { return le16(v) + le16(v >> 16); }

// The bitwise, reflected CRC-32 that PNG uses: it starts from all ones and the result is
// complemented at the end.
uint32_t crc32(const std::string& s) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::string pngChunk(const std::string& type, const std::string& data) {
    // The length counts the data alone, while the checksum covers the type as well.
    return be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// Headers declaring a size with almost nothing behind them: reading them
// must never need the pixels.
std::string craftedPNG(uint32_t w, uint32_t h) {
    // The explicit length keeps the NUL bytes; without it the string would end at the first one.
    std::string ihdr = be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) + pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           pngChunk("IEND", "");
}

std::string craftedJPEG(uint32_t w, uint32_t h) {
    // JPEG stores the height before the width, each in 16 bits with the high byte first, so
    // neither side can exceed 65535 here.
    std::string sof = std::string("\xFF\xC0\x00\x11\x08", 5) + char(h >> 8) + char(h) + char(w >> 8) + char(w) +
                      std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    std::string sos = std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 14);
    return std::string("\xFF\xD8", 2) + sof + sos + std::string("\x12\x34\xFF\xD9", 4);
}

// The size fields hold 16 bits, enough for the 20000 used below.
std::string craftedGIF(uint32_t w, uint32_t h) { return "GIF89a" + le16(w) + le16(h) + std::string("\0\0\0;", 4); }

std::string craftedBMP(uint32_t w, uint32_t h) {
    // Both the file size and the pixel offset are 54, the 14-byte file header plus the 40-byte
    // info header, so the pixels would start just where the file ends.
    return "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) + le16(1) + le16(24) + le32(0) +
           le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
}

std::string craftedTIFF(uint32_t w, uint32_t h) {
    auto entry = [](uint16_t tag, uint16_t type, uint32_t value) {
        // Type 3 is a 16-bit value that sits in the first half of the four-byte value field, hence
        // the padding; type 4 fills the field.
        return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(value) + le16(0) : le32(value));
    };
    // The directory follows the 8-byte header at once and has eight entries, which must stay in
    // ascending tag order. The count written before them has to match. The strip claims w * h
    // bytes, far more than the file holds.
    return "II*" + std::string(1, '\0') + le32(8) + le16(8) + entry(256, 4, w) + entry(257, 4, h) + entry(258, 3, 8) +
           entry(259, 3, 1) + entry(262, 3, 1) + entry(273, 4, 8) + entry(278, 4, h) + entry(279, 4, w * h) + le32(0);
}

std::string craftedWebP(uint32_t w, uint32_t h) {
    // WebP stores each side less one, so 20000 is written as 19999. The chunk length 10 is four
    // bytes of flags and two sizes of three bytes.
    std::string vp8x = "VP8X" + le32(10) + std::string("\x02\0\0\0", 4) + le24(w - 1) + le24(h - 1);
    // The RIFF length leaves out its own first eight bytes: 4 for "WEBP" and 18 for the chunk make
    // 22.
    return "RIFF" + le32(uint32_t(4 + vp8x.size())) + "WEBP" + vp8x;
}

} // namespace

TEST(ImageHeader, PixelLimitFromHeadersAlone) {
    scratch tmp;
    struct crafted {
        const char* name;
        imageFormat format;
        std::string (*make)(uint32_t, uint32_t);
    };
    const crafted cases[] = {
        {"big.png", imageFormat::png, craftedPNG},   {"big.jpg", imageFormat::jpeg, craftedJPEG},
        {"big.gif", imageFormat::gif, craftedGIF},   {"big.bmp", imageFormat::bmp, craftedBMP},
        {"big.tif", imageFormat::tiff, craftedTIFF}, {"big.webp", imageFormat::webp, craftedWebP},
    };
    for (const auto& c : cases) {
        // With a width of 20000 the first height gives exactly 200 megapixels, which is allowed;
        // one more row gives 200,020,000 and is refused.
        for (uint32_t h : {10000u, 10001u}) {
            std::string path = tmp.write(std::to_string(h) + c.name, c.make(20000, h));
            auto header = readImageHeader(path);
            // Two checks: the read must succeed, and it must also have found a header.
            ASSERT_TRUE(header && *header) << c.name << " " << h;
            EXPECT_EQ((*header)->format, c.format) << c.name;
            EXPECT_EQ((*header)->size.width, 20000u) << c.name;
            EXPECT_EQ((*header)->size.height, h) << c.name;
            EXPECT_EQ(tooManyPixels((*header)->size), h == 10001) << c.name;
            if (h == 10001) {
                auto r = prepareImage(convCtx::start(), path, c.name, documentPageLimit);
                ASSERT_FALSE(r) << c.name;
                EXPECT_EQ(r.error().text(), "\"" + std::string(c.name) +
                                                "\" is 20000×10001 pixels, which is too large. Resize it below 200 "
                                                "megapixels");
            }
        }
    }
    // JPEG and PNG at exactly 200 megapixels pass untouched: never decoded.
    for (auto make : {craftedPNG, craftedJPEG}) {
        std::string path = tmp.write("edge", make(20000, 10000));
        auto r = prepareImage(convCtx::start(), path, "edge", documentPageLimit);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->size(), 1u);
        // The same path back means that no converted copy took the file's place.
        EXPECT_EQ((*r)[0].path, path);
    }
}

TEST(ImageHeader, UnreadableFiles) {
    scratch tmp;
    // The 20 bytes kept of half.png end after the width (8 of signature, 8 of chunk length and
    // type, 4 of width), so the height is missing.
    const std::pair<const char*, std::string> cases[] = {
        {"empty.png", ""},
        {"notes.txt", "just some text\n"},
        {"half.png", craftedPNG(10, 10).substr(0, 20)},
        {"fake.gif", "GIF89a"},
        {"riff.webp", "RIFF\x10\0\0\0WAVEfmt "},
    };
    for (const auto& [name, data] : cases) {
        // The stored name has no extension and differs from the upload name, so the name in the
        // message can come only from the third argument.
        auto r = prepareImage(convCtx::start(), tmp.write("001", data), name, documentPageLimit);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().text(),
                  "\"" + std::string(name) + "\" isn't a readable image (supported: JPG, PNG, GIF, BMP, TIFF, WEBP)");
    }
}

TEST(PageLayout, Geometry) {
    struct want {
        const char* size;
        // Pixels as stored, before the orientation is applied.
        uint32_t w, h;
        const char* content;
        double pageW, pageH;
        int orientation = 1;
        resolution res = {};
    };
    // Paper sizes keep a margin of 4% on each side: A4 leaves 595 - 2 × 23.8 = 547.4 points, so
    // 1000×500 is scaled to 547.4×273.7 and centred at (842 - 273.7) / 2 = 284.15. With "fit" the
    // page is the picture, one point a pixel unless a resolution is given: 2480 pixels at 300 per
    // inch make 2480 × 72 / 300 = 595.2 points. Names match by case, so "a4" acts like "fit".
    const want cases[] = {
        {"A4", 1000, 500, "q 547.4 0 0 273.7 23.8 284.15 cm /Im0 Do Q\n", 595, 842},
        {"Letter", 500, 1000, "q 364.32 0 0 728.64 123.84 31.68 cm /Im0 Do Q\n", 612, 792},
        {"fit", 640, 480, "q 640 0 0 480 0 0 cm /Im0 Do Q\n", 640, 480},
        {"a4", 1000, 500, "q 1000 0 0 500 0 0 cm /Im0 Do Q\n", 1000, 500},
        {"", 1, 1, "q 1 0 0 1 0 0 cm /Im0 Do Q\n", 1, 1},
        // Stored a quarter turn from upright: the page takes the upright shape.
        {"fit", 640, 480, "q 0 -640 480 0 0 640 cm /Im0 Do Q\n", 480, 640, 6},
        {"A4", 500, 1000, "q 0 273.7 -547.4 0 571.2 284.15 cm /Im0 Do Q\n", 595, 842, 8},
        {"fit", 640, 480, "q -640 0 0 -480 640 480 cm /Im0 Do Q\n", 640, 480, 3},
        // A recorded resolution gives the picture its real size, across and
        // down apart, and its real proportions on paper.
        {"fit", 2480, 3508, "q 595.2 0 0 841.92 0 0 cm /Im0 Do Q\n", 595.2, 841.92, 1, {300, 300}},
        {"fit", 800, 400, "q 0 -144 72 0 0 144 cm /Im0 Do Q\n", 72, 144, 6, {400, 400}},
        {"A4", 800, 400, "q 547.4 0 0 547.4 23.8 147.3 cm /Im0 Do Q\n", 595, 842, 1, {400, 200}},
    };
    for (const auto& c : cases) {
        placement p = placeImage(paperFor(c.size), c.w, c.h, c.orientation, c.res);
        EXPECT_EQ(drawImage(p), c.content) << c.size;
        EXPECT_EQ(p.pageWidth, c.pageW) << c.size;
        EXPECT_EQ(p.pageHeight, c.pageH) << c.size;
    }
}

// A TIFF-structured block of one directory, little-endian: entries of
// (tag, type, value), RATIONAL values (type 5) stored after it as value/1.
static std::string exifBlock(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string b = "II*" + std::string(1, '\0') + le32(8) + le16(uint32_t(entries.size()));
    std::string rationals;
    // Where the first RATIONAL will lie, counted from the start of the block: past the 12-byte
    // entries and the 4-byte link to a next directory. With two entries that is 10 + 24 + 4 = 38,
    // and a second RATIONAL follows at 46.
    const size_t after = b.size() + 12 * entries.size() + 4;
    for (auto [tag, type, value] : entries) {
        b += le16(tag) + le16(type) + le32(1);
        if (type != 5) {
            // Little-endian order puts a small 16-bit value in the same leading bytes as a 32-bit
            // one, so SHORT entries need no case of their own.
            b += le32(value);
            continue;
        }
        b += le32(uint32_t(after + rationals.size()));
        rationals += le32(value) + le32(1);
    }
    return b + le32(0) + rationals;
}

TEST(ImageHeader, ExifResolution) {
    // Unit 3 counts per centimetre, so 100 becomes 100 × 2.54 = 254 per inch. A resolution for one
    // direction alone counts as none.
    const struct {
        std::string block;
        resolution want;
    } cases[] = {
        {exifBlock({{0x011A, 5, 300}, {0x011B, 5, 200}}), {300, 200}},  // inches unless told
        {exifBlock({{0x011A, 5, 100}, {0x011B, 5, 100}, {0x0128, 3, 3}}), {254, 254}},
        {exifBlock({{0x011A, 5, 300}, {0x011B, 5, 300}, {0x0128, 3, 1}}), {}},  // an aspect ratio only
        {exifBlock({{0x011A, 5, 300}}), {}},
        {exifBlock({{0x011A, 5, 3000}, {0x011B, 5, 3000}}), {}},  // past what scanners do
        {exifBlock({{0x011A, 5, 72}, {0x011B, 5, 72}, {0x0112, 3, 6}}), {72, 72}},
        {std::string("II*\0\xff\xff\xff\xff", 8), {}},  // a directory past the end
    };
    for (const auto& c : cases) {
        auto got = exifResolution(reinterpret_cast<const uint8_t*>(c.block.data()), c.block.size());
        EXPECT_NEAR(got.x, c.want.x, 1e-9);
        EXPECT_NEAR(got.y, c.want.y, 1e-9);
    }
    // No vertical resolution here: the orientation must be found even where the resolution is
    // incomplete.
    std::string turned = exifBlock({{0x011A, 5, 72}, {0x0112, 3, 6}});
    EXPECT_EQ(exifOrientation(reinterpret_cast<const uint8_t*>(turned.data()), turned.size()), 6);
}
