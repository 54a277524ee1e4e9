// Compress at both levels over generated documents: what may change gets
// smaller and still looks the same to poppler; what may not stays byte for
// byte.
#include <gtest/gtest.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include <jpeglib.h>

#include "fixture.h"
#include "pdfcheck.h"
#include "pdfmaker.h"
#include "pdftools/areascale.h"
#include "pdftools/compact.h"
#include "pdftools/flaterows.h"
#include "pdftools/imagestream.h"
#include "pdftools/jpegrows.h"
#include "pdftools/jpegtables.h"

using namespace tarvelo;

namespace fs = std::filesystem;

namespace {

// 8-bit samples, row after row.
struct samples {
    size_t width, height;
    int components;
    std::string data;
};

template <class F>
samples paint(size_t w, size_t h, int comps, unsigned seed, const F& pixel) {
    samples s{w, h, comps, std::string(w * h * size_t(comps), '\0')};
    std::minstd_rand noise(seed);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c) {
                int grain = int(noise() % 9) - 4;
                s.data[(y * w + x) * size_t(comps) + size_t(c)] = char(std::clamp(pixel(x, y, c, grain), 0, 255));
            }
    return s;
}

// Smooth colour fields and soft shapes with a little sensor grain.
samples photo(size_t w, size_t h) {
    return paint(w, h, 3, 1, [w, h](size_t x, size_t y, int c, int grain) {
        double fx = double(x) / double(w), fy = double(y) / double(h);
        double disc = std::hypot(fx - 0.6, fy - 0.4) < 0.25 ? 60 : 0;
        double v = c == 0 ? 120 + 90 * std::sin(fx * 5) : c == 1 ? 60 + 150 * fy : 90 + disc + 40 * std::cos(fy * 7);
        return int(v) + grain;
    });
}

// Grey paper with grain and dark lines of word-like strokes.
samples scan(size_t w, size_t h) {
    return paint(w, h, 1, 2, [](size_t x, size_t y, int, int grain) {
        bool line = y % 60 >= 20 && y % 60 < 48, stroke = x % 9 < 3 && (x / 70 + y / 60) % 5 != 0;
        return (line && stroke ? 40 : 232) + grain + grain / 2;
    });
}

// Smooth paper with short lines of strokes far apart, as a letter has.
samples letter(size_t w, size_t h) {
    return paint(w, h, 1, 5, [](size_t x, size_t y, int, int grain) {
        bool line = y % 90 >= 30 && y % 90 < 50 && x > 100 && x < 900, stroke = x % 9 < 3 && (x / 70 + y / 90) % 5 != 0;
        return (line && stroke ? 40 : 236) + grain / 2;
    });
}

// The same image with every gray sample repeated as red, green and blue.
samples asRGB(const samples& grey) {
    samples s{grey.width, grey.height, 3, std::string(grey.data.size() * 3, '\0')};
    for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = grey.data[i / 3];
    return s;
}

// Flat panels and one-pixel glyphs in a few colours, without grain.
samples screenshot(size_t w, size_t h) {
    return paint(w, h, 3, 3, [](size_t x, size_t y, int c, int) {
        if (y < 40) return c == 2 ? 170 : c == 1 ? 90 : 50;
        bool glyph = y % 24 >= 8 && y % 24 < 20 && x % 8 < 6 && x > 20 && x < 700 &&
                     ((x * 7 + y * 3 + (x / 8) * 11) % 5 < 2);
        return glyph ? 20 : x < 180 ? 235 : 255;
    });
}

samples gradient(size_t w, size_t h, int comps) {
    return paint(w, h, comps, 4, [](size_t x, size_t y, int c, int) { return int((x + 2 * y + 40 * size_t(c)) % 256); });
}

std::string deflated(const std::string& data) {
    Pl_Buffer out("fixture");
    Pl_Flate flate("fixture", &out, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    auto b = out.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// A zlib stream of stored blocks: Flate that compresses nothing.
std::string storedBlocks(const std::string& data) {
    std::string out = "\x78\x01";
    uint32_t a = 1, b = 0;
    for (size_t at = 0; at < data.size();) {
        size_t n = std::min<size_t>(65535, data.size() - at);
        out += char(at + n == data.size());
        for (size_t v : {n, ~n}) out += char(v & 0xff), out += char((v >> 8) & 0xff);
        out.append(data, at, n);
        at += n;
    }
    for (unsigned char c : data) a = (a + c) % 65521, b = (b + a) % 65521;
    for (int shift : {24, 16, 8, 0}) out += char(((b << 16 | a) >> shift) & 0xff);
    return out;
}

std::string jpeg(const samples& s, int quality) {
    auto b = encodeJPEG(reinterpret_cast<const uint8_t*>(s.data.data()), s.width, s.height, s.components,
                        {quality, quality});
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// An image XObject as the test stores it: dict holds everything but the
// filter, which comes with the stored bytes. A /Tag names it across the
// rewrite.
struct image {
    std::string tag;
    std::string dict;
    std::string filter;  // "" for none
    std::string bytes;
    double inches;       // drawn this wide, height to scale
    size_t width, height;
    std::string smaskTag;  // its soft mask, listed among the images too
};

const char* space(int comps) { return comps == 1 ? "/DeviceGray" : comps == 3 ? "/DeviceRGB" : "/DeviceCMYK"; }

std::string sizeDict(size_t w, size_t h) {
    return "/Width " + std::to_string(w) + " /Height " + std::to_string(h);
}

// unpacked: Flate without compression, as some scanners and screen grabbers write it.
enum class kept { raw, flate, unpacked, predicted, jpeg };

image picture(const std::string& tag, const samples& s, kept how, double inches) {
    image im{tag, sizeDict(s.width, s.height) + " /ColorSpace " + space(s.components) + " /BitsPerComponent 8",
             "",  "", inches, s.width, s.height, ""};
    if (how == kept::raw) im.bytes = s.data;
    if (how == kept::flate) im.filter = "/FlateDecode", im.bytes = deflated(s.data);
    if (how == kept::unpacked) im.filter = "/FlateDecode", im.bytes = storedBlocks(s.data);
    if (how == kept::jpeg) im.filter = "/DCTDecode", im.bytes = jpeg(s, 92);
    if (how == kept::predicted) {
        sampleLayout layout{s.width, s.height, s.components, 8};
        flateRows rows(layout.rowBytes(), layout.pixelBytes(), s.height);
        for (size_t y = 0; y < s.height; ++y)
            rows.add(reinterpret_cast<const uint8_t*>(s.data.data()) + y * layout.rowBytes());
        auto b = rows.finish();
        im.filter = "/FlateDecode";
        im.bytes.assign(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
        im.dict += " /DecodeParms " + predictorParms(layout).unparse();
    }
    return im;
}

// An image of any layout, deflated.
image special(const std::string& tag, size_t w, size_t h, const std::string& dict, const std::string& data,
              double inches) {
    return {tag, sizeDict(w, h) + " " + dict, "/FlateDecode", deflated(data), inches, w, h, ""};
}

struct document {
    std::vector<image> images;
    std::vector<std::vector<int>> pages;  // the images each page draws, by index
    std::string extraContent;             // appended to every page's content
};

// Each page draws its images one under the other from the top left and
// shows "page N"; every stream is stored exactly as given.
void write(const document& doc, const std::string& path) {
    QPDF pdf;
    pdf.emptyPDF();
    std::map<std::string, QPDFObjectHandle> made;
    for (const auto& im : doc.images) {
        auto s = pdf.newStream(im.bytes);
        auto d = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " + im.dict + " >>");
        d.replaceKey("/Tag", QPDFObjectHandle::newString(im.tag));
        if (!im.filter.empty()) d.replaceKey("/Filter", QPDFObjectHandle::newName(im.filter));
        if (!im.smaskTag.empty()) d.replaceKey("/SMask", made.at(im.smaskTag));
        for (auto& [k, v] : d.getDictAsMap()) s.getDict().replaceKey(k, v);
        made[im.tag] = s;
    }
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        std::string content = "BT /F1 14 Tf 40 760 Td (page " + std::to_string(p + 1) + ") Tj ET\n";
        auto xobjects = QPDFObjectHandle::newDictionary();
        double top = 740;
        for (int i : doc.pages[p]) {
            const auto& im = doc.images[size_t(i)];
            double w = im.inches * 72, h = w * double(im.height) / double(im.width);
            top -= h;
            content += "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 40 " + std::to_string(top) +
                       " cm /Im" + std::to_string(i) + " Do Q\n";
            xobjects.replaceKey("/Im" + std::to_string(i), made.at(im.tag));
        }
        content += doc.extraContent;
        auto res = QPDFObjectHandle::parse("<< /Font << >> >>");
        res.getKey("/Font").replaceKey("/F1", font);
        res.replaceKey("/XObject", xobjects);
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        page.replaceKey("/Contents", pdf.newStream(content));
        page.replaceKey("/Resources", res);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter w(pdf, path.c_str());
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    w.setStaticID(true);
    w.write();
}

// The stored bytes and filter of each tagged image.
struct storedImage {
    std::string bytes;
    std::string filter;
    int64_t width;
    std::string space;
};

std::map<std::string, storedImage> storedImages(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::map<std::string, storedImage> out;
    for (auto& h : pdf.getAllObjects()) {
        if (!h.isStream() || !h.getDict().getKey("/Tag").isString()) continue;
        auto b = h.getRawStreamData();
        auto f = h.getDict().getKey("/Filter");
        out[h.getDict().getKey("/Tag").getStringValue()] = {
            std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize()), f.isName() ? f.getName() : "",
            h.getDict().getKey("/Width").getIntValue(), h.getDict().getKey("/ColorSpace").unparse()};
    }
    return out;
}

// Whether JPEG data's frame is progressive (SOF2), found by walking its
// markers up to the first scan.
bool progressiveJPEG(const std::string& b) {
    for (size_t at = 2; at + 4 <= b.size() && uint8_t(b[at]) == 0xff;) {
        const uint8_t marker = uint8_t(b[at + 1]);
        if (marker == 0xc2) return true;
        if (marker == 0xda) return false;
        at += 2 + (size_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]));
    }
    return false;
}

// Every page rendered by poppler as 8-bit grey, at dpi.
std::vector<std::string> renders(const std::string& path, int dpi) {
    scratch dir;
    run("pdftoppm -q -gray -r " + std::to_string(dpi) + " '" + path + "' '" + dir.path("p") + "'");
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir.path(""))) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> pages;
    for (auto& n : names) pages.push_back(readAll(n));
    return pages;
}

// The samples of a binary PGM.
samples pgm(const std::string& file) {
    std::istringstream in(file);
    std::string magic;
    size_t w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    return {w, h, 1, file.substr(size_t(in.tellg()))};
}

// Mean structural similarity (SSIM) over 8 × 8 blocks of two grey images of
// one size. It follows what the eye judges, structure and contrast, where a
// plain error sum also counts grain that no reader sees; 1 is identical.
double ssim(const samples& a, const samples& b) {
    const double c1 = 6.5025, c2 = 58.5225;  // (0.01 · 255)², (0.03 · 255)²
    double sum = 0;
    int blocks = 0;
    for (size_t by = 0; by + 8 <= a.height; by += 8)
        for (size_t bx = 0; bx + 8 <= a.width; bx += 8) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (size_t y = by; y < by + 8; ++y)
                for (size_t x = bx; x < bx + 8; ++x) {
                    double p = uint8_t(a.data[y * a.width + x]), q = uint8_t(b.data[y * b.width + x]);
                    ma += p, mb += q, va += p * p, vb += q * q, cov += p * q;
                }
            ma /= 64, mb /= 64;
            va = va / 64 - ma * ma, vb = vb / 64 - mb * mb, cov = cov / 64 - ma * mb;
            sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++blocks;
        }
    return sum / blocks;
}

// 300 pixels per inch, drawn 5 inches wide.
const samples scanPage = scan(1500, 1500);

struct compressCase {
    const char* name;
    compressLevel level;
    document doc;
    double shrinks;                    // input size ÷ output size at least
    bool sameRender;                   // every page pixel-identical at 72 dpi
    double similar;                    // else SSIM of the 100-dpi pages at least
    int recoded;                       // images re-encoded
    std::vector<std::string> same;     // tags stored byte-identical
    std::vector<std::string> flate;    // tags stored as Flate afterwards
    std::vector<std::string> grey = {};  // tags turned from DeviceRGB to DeviceGray; the rest keep their space
    std::vector<std::string> progressive = {};  // tags stored as progressive JPEG afterwards
};

std::vector<compressCase> cases() {
    samples mask{600, 600, 1, std::string(600 * 600, '\0')};
    for (size_t i = 0; i < mask.data.size(); ++i) mask.data[i] = char((i / 600 + i % 600) % 256);
    auto withMask = picture("masked", photo(600, 600), kept::flate, 2);
    withMask.smaskTag = "softmask";
    auto softMask = picture("softmask", mask, kept::flate, 2);
    std::string palette = "<" + std::string(768 * 2, 'a') + ">";
    return {
        {"uncompressed content and images, lossless",
         compressLevel::lossless,
         {{picture("grey", gradient(400, 300, 1), kept::raw, 3), picture("rgb", photo(300, 200), kept::raw, 3)},
          {{0, 1}, {1}},
          "0 0 1 RG 2 w 40 40 m 300 200 l S\n"},
         2, true, 0, 0, {}, {"grey", "rgb"}},
        {"300-dpi scan as JPEG", compressLevel::smaller, {{picture("scan", scanPage, kept::jpeg, 5)}, {{0}}, ""},
         3, false, 0.95, 1, {}, {}},
        {"300-dpi scan as JPEG of odd size", compressLevel::smaller,
         {{picture("scan", scan(1501, 1499), kept::jpeg, 5)}, {{0}}, ""},
         3, false, 0.95, 1, {}, {}},
        {"300-dpi letter, mostly paper", compressLevel::smaller,
         {{picture("page", letter(1240, 1754), kept::jpeg, 4.13)}, {{0}}, ""},
         3, false, 0.95, 1, {}, {}, {}, {"page"}},
        {"300-dpi scan as Flate", compressLevel::smaller, {{picture("scan", scanPage, kept::flate, 5)}, {{0}}, ""},
         3, false, 0.95, 1, {}, {}},
        {"grey scan stored as colour JPEG", compressLevel::smaller,
         {{picture("scan", asRGB(scanPage), kept::jpeg, 5)}, {{0}}, ""},
         3, false, 0.95, 1, {}, {}, {"scan"}},
        {"photo page", compressLevel::smaller, {{picture("photo", photo(1200, 900), kept::predicted, 4)}, {{0}}, ""},
         3, false, 0.95, 1, {}, {}},
        {"uncompressed photo page", compressLevel::smaller,
         {{picture("photo", photo(1200, 900), kept::raw, 4)}, {{0}}, ""},
         10, false, 0.95, 1, {}, {}},
        {"uncompressed screenshot", compressLevel::smaller,
         {{picture("shot", screenshot(960, 600), kept::raw, 7)}, {{0}}, ""},
         2, true, 0, 1, {}, {"shot"}},
        {"screenshot with text", compressLevel::smaller,
         {{picture("shot", screenshot(960, 600), kept::unpacked, 7)}, {{0}}, ""},
         0, true, 0, 1, {}, {"shot"}},
        {"one image on three pages", compressLevel::smaller,
         {{picture("shared", photo(1200, 900), kept::jpeg, 2)}, {{0}, {0}, {0}}, ""},
         3, false, 0.95, 1, {}, {}},
        {"images this level leaves alone", compressLevel::smaller,
         {{special("cmyk", 600, 600, "/ColorSpace /DeviceCMYK /BitsPerComponent 8", gradient(600, 600, 4).data, 1),
           special("indexed", 600, 600, "/ColorSpace [/Indexed /DeviceRGB 255 " + palette + "] /BitsPerComponent 8",
                   gradient(600, 600, 1).data, 1),
           special("deep", 600, 300, "/ColorSpace /DeviceGray /BitsPerComponent 16", gradient(600, 600, 1).data, 1),
           special("stencil", 600, 600, "/ImageMask true", std::string(600 * 75, '\x5a'), 1),
           softMask, withMask},
          {{0, 1, 2}, {3, 5}},
          ""},
         0, false, 0, 0, {"cmyk", "indexed", "deep", "stencil", "masked", "softmask"}, {}},
    };
}

} // namespace

TEST(Compress, LevelsOverGeneratedDocuments) {
    for (const auto& c : cases()) {
        scratch dir;
        std::string in = dir.path("in.pdf"), out = dir.path("out.pdf");
        write(c.doc, in);
        auto recoded = compactPDF(convCtx::start(), in, out, c.level);
        ASSERT_TRUE(recoded) << c.name << ": " << recoded.error().text();
        int pages = int(c.doc.pages.size());
        expectValidPDF(out, pages);
        EXPECT_EQ(textOf(out), textOf(in)) << c.name;
        EXPECT_GE(double(sizeOf(in)) / double(sizeOf(out)), c.shrinks)
            << c.name << ": " << sizeOf(in) << " → " << sizeOf(out);
        if (c.recoded >= 0) {
            EXPECT_EQ(recoded->recoded, c.recoded) << c.name;
        }
        auto before = storedImages(in), after = storedImages(out);
        EXPECT_EQ(after.size(), before.size()) << c.name;
        for (auto& tag : c.same) EXPECT_TRUE(after[tag].bytes == before[tag].bytes) << c.name << ": " << tag;
        for (auto& tag : c.flate) EXPECT_EQ(after[tag].filter, "/FlateDecode") << c.name << ": " << tag;
        for (auto& tag : c.progressive) EXPECT_TRUE(progressiveJPEG(after[tag].bytes)) << c.name << ": " << tag;
        for (auto& [tag, image] : before) {
            bool grey = std::find(c.grey.begin(), c.grey.end(), tag) != c.grey.end();
            EXPECT_EQ(after[tag].space, grey ? "/DeviceGray" : image.space) << c.name << ": " << tag;
        }
        if (c.sameRender) {
            EXPECT_TRUE(renders(out, 72) == renders(in, 72)) << c.name;
        } else if (c.similar > 0) {
            auto a = renders(in, 100), b = renders(out, 100);
            ASSERT_EQ(a.size(), size_t(pages)) << c.name;
            ASSERT_EQ(b.size(), size_t(pages)) << c.name;
            for (size_t p = 0; p < a.size(); ++p) EXPECT_GE(ssim(pgm(a[p]), pgm(b[p])), c.similar) << c.name;
        }
    }
}

TEST(Compress, SmallerKeepsImagesItCantRead) {
    auto cut = picture("cut", photo(600, 450), kept::jpeg, 1);
    cut.bytes.resize(cut.bytes.size() / 2);
    auto garbled = picture("garbled", photo(600, 450), kept::flate, 1);
    garbled.bytes = std::string(20000, 'x');
    auto readable = picture("drawn", photo(600, 450), kept::flate, 1);
    const struct {
        const char* name;
        document doc;
    } cases[] = {
        {"JPEG cut short", {{cut}, {{0}}, ""}},
        {"Flate that doesn't inflate", {{garbled}, {{0}}, ""}},
        {"page content that doesn't parse", {{readable}, {{0}}, "q ) 1 0 0 1 0 0 cm Q\n"}},
    };
    for (const auto& c : cases) {
        scratch dir;
        std::string in = dir.path("in.pdf"), out = dir.path("out.pdf");
        write(c.doc, in);
        auto recoded = compactPDF(convCtx::start(), in, out, compressLevel::smaller);
        ASSERT_TRUE(recoded) << c.name << ": " << recoded.error().text();
        EXPECT_EQ(recoded->recoded, 0) << c.name;
        EXPECT_EQ(pdfInfo(out, "Pages"), "1") << c.name;
        auto before = storedImages(in), after = storedImages(out);
        ASSERT_EQ(after.size(), 1u) << c.name;
        EXPECT_TRUE(after.begin()->second.bytes == before.begin()->second.bytes) << c.name;
    }
}

TEST(Compress, HugeImageInBoundedMemory) {
    // 20,000 × 20,000 grey samples, 400 MB decoded, drawn 8 inches wide.
    const size_t side = 20000;
    Pl_Buffer packed("huge");
    {
        Pl_Flate flate("huge", &packed, Pl_Flate::a_deflate);
        std::string row(side, '\0');
        for (size_t y = 0; y < side; ++y) {
            row[y] = '\xff';
            flate.write(reinterpret_cast<const unsigned char*>(row.data()), row.size());
            row[y] = '\0';
        }
        flate.finish();
    }
    auto b = packed.getBufferSharedPointer();
    image huge{"huge", sizeDict(side, side) + " /ColorSpace /DeviceGray /BitsPerComponent 8", "/FlateDecode",
               std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize()), 8, side, side, ""};
    scratch dir;
    std::string in = dir.path("in.pdf"), out = dir.path("out.pdf");
    write({{huge}, {{0}}, ""}, in);
    b.reset();
    auto recoded = compactPDF(convCtx::start(), in, out, compressLevel::smaller);
    ASSERT_TRUE(recoded) << recoded.error().text();
    expectValidPDF(out, 1);
    // 150 pixels per inch of its drawn width.
    EXPECT_EQ(storedImages(out)["huge"].width, 1200);
    // The sanitizers' shadow memory and quarantine say nothing of ours.
#ifndef __SANITIZE_ADDRESS__
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    EXPECT_LT(use.ru_maxrss, 300L << 10) << "peak KB";
#endif
}

TEST(Compress, SoftenKeepsChannelsApart) {
    // One green dot in the middle of a black 3 × 3 RGB image spreads by
    // 1 6 1 each way and leaves red and blue alone.
    std::vector<uint8_t> dot(27, 0);
    dot[4 * 3 + 1] = 64;
    soften(dot, 3, 3, 3);
    const int green[9] = {1, 6, 1, 6, 36, 6, 1, 6, 1};
    for (size_t p = 0; p < 9; ++p) {
        EXPECT_EQ(dot[p * 3], 0) << p;
        EXPECT_EQ(dot[p * 3 + 1], green[p]) << p;
        EXPECT_EQ(dot[p * 3 + 2], 0) << p;
    }
    // Flat images stay flat, single rows and columns included.
    for (auto [w, h] : {std::pair<size_t, size_t>{5, 4}, {1, 7}, {7, 1}, {1, 1}}) {
        std::vector<uint8_t> white(w * h, 255);
        soften(white, w, h, 1);
        EXPECT_EQ(white, std::vector<uint8_t>(w * h, 255)) << w << " × " << h;
    }
}

namespace {

// libjpeg's own encoding at the same quality, its tables counted over every
// block: the reference for the fitted tables.
std::string countedJPEG(const samples& s, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(s.width);
    cinfo.image_height = JDIMENSION(s.height);
    cinfo.input_components = s.components;
    cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = s.width * size_t(s.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto row = reinterpret_cast<JSAMPROW>(const_cast<char*>(s.data.data() + cinfo.next_scanline * stride));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// A photograph taken in poor light: colour fields under heavy grain.
samples grainy(size_t w, size_t h) {
    return paint(w, h, 3, 5, [w](size_t x, size_t, int c, int grain) { return int(60 + 40 * c + 100 * x / w) + 8 * grain; });
}

std::string decodedJPEG(const std::string& data, const samples& s) {
    std::string pixels;
    bool ok = decodeJPEGRows(reinterpret_cast<const uint8_t*>(data.data()), data.size(), s.width, s.height,
                             s.components, size_t(1) << 30, 1, [&](const uint8_t* row) {
                                 pixels.append(reinterpret_cast<const char*>(row), s.width * size_t(s.components));
                             });
    return ok ? pixels : "";
}

} // namespace

TEST(Compress, FittedJPEGTablesCodeEveryBlock) {
    // Huffman tables change no coefficient: whichever tables the encoder
    // picks, the image must decode to exactly what libjpeg's own encoding
    // decodes to, at about its size. Images with many symbols get tables
    // fitted to a sample, and every block outside the sample, edges
    // included, must still find its codes.
    const int quality = 75;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    const uint16_t* luma = cinfo.quant_tbl_ptrs[0]->quantval;
    const uint16_t* chroma = cinfo.quant_tbl_ptrs[1]->quantval;
    struct {
        const char* name;
        samples image;
        bool fitted;
    } cases[] = {
        {"grainy gray scan page", scan(1240, 1754), true},
        {"scan of odd size, edges padded", scan(1251, 1763), true},
        {"grainy colour photo of odd size", grainy(1613, 1207), true},
        {"grey scan stored as RGB", asRGB(scan(1240, 1754)), true},
        {"small photo", photo(300, 200), false},
        {"smooth gradient", gradient(1200, 900, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& s = c.image;
        auto px = reinterpret_cast<const uint8_t*>(s.data.data());
        auto sample = sampleJPEG(px, s.width, s.height, s.components, luma, chroma);
        EXPECT_EQ(sample.tables.has_value(), c.fitted);
        std::string ours = jpeg(s, quality), counted = countedJPEG(s, quality);
        std::string decoded = decodedJPEG(ours, s);
        ASSERT_FALSE(decoded.empty());
        EXPECT_TRUE(decoded == decodedJPEG(counted, s));
        EXPECT_LE(double(ours.size()), double(counted.size()) * 1.01) << counted.size();
    }
    jpeg_destroy_compress(&cinfo);
}

TEST(Compress, HuffmanCodesFitSixteenBits) {
    // Counts as skewed as a Fibonacci series would need codes of up to 40
    // bits; folded to 16, the lengths must still make a prefix code that
    // leaves the all-ones code unused, with one value per code.
    std::array<uint64_t, 256> counts{};
    uint64_t a = 1, b = 1;
    for (size_t i = 0; i < 40; ++i) {
        counts[i] = a;
        std::tie(a, b) = std::pair{b, a + b};
    }
    counts[200] = 1;
    auto t = huffmanFor(counts);
    double kraft = 0;
    size_t codes = 0;
    for (int len = 1; len <= 16; ++len) {
        kraft += t.bits[size_t(len)] / std::ldexp(1.0, len);
        codes += t.bits[size_t(len)];
    }
    EXPECT_EQ(codes, 41u);
    EXPECT_LT(kraft, 1.0);
    EXPECT_GE(kraft, 1.0 - std::ldexp(1.0, -16));
    std::set<uint8_t> values(t.values.begin(), t.values.begin() + long(codes));
    EXPECT_EQ(values.size(), codes);
    EXPECT_TRUE(values.count(200));
    // The commonest symbol has one of the shortest codes, the rarest ones
    // the longest.
    std::map<int, int> length;
    for (int len = 1, at = 0; len <= 16; ++len)
        for (int k = 0; k < t.bits[size_t(len)]; ++k) length[t.values[size_t(at++)]] = len;
    int shortest = 16;
    for (auto [symbol, len] : length) shortest = std::min(shortest, len);
    EXPECT_EQ(length[39], shortest);
    for (int rare : {0, 1, 200}) EXPECT_EQ(length[rare], 16) << rare;
}
