#include "pdftools/jpegtables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tarvelo {

namespace {

// One row of blocks (of MCUs, for colour) in this many is counted.
constexpr size_t sampleEvery = 8;

// Fewer symbols than this in the whole image, as the sample predicts, and
// it is too small or too plain for fitting to pay: covering every symbol
// adds some hundred bytes of tables, which on an image of under about
// 150 KB would show, while libjpeg's exact count is cheap there.
constexpr uint64_t fewestSymbols = 1 << 18;

// The position in a block of each coefficient, in the order they are coded.
constexpr std::array<uint8_t, 64> zigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The largest size category of a DC difference and of an AC coefficient in
// 8-bit baseline JPEG.
constexpr int dcCategories = 11, acCategories = 10;

using block = std::array<float, 64>;

// The 8-point DCT as JPEG defines it, as a matrix: entry (u, x) weighs
// sample x in frequency u.
const std::array<float, 64>& dctMatrix() {
    static const std::array<float, 64> m = [] {
        std::array<float, 64> c{};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[size_t(u * 8 + x)] = float((u == 0 ? std::sqrt(1.0 / 8) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16));
        return c;
    }();
    return m;
}

int category(int v, int most) { return std::min(most, int(std::bit_width(unsigned(std::abs(v))))); }

// The symbols of one kind of component: its quantizer and how often each
// DC and AC symbol occurs.
class counter {
public:
    explicit counter(const uint16_t* quant) {
        for (size_t i = 0; i < 64; ++i) inverse_[i] = 1.0f / float(quant[i]);
    }

    // One block of level-shifted samples; last is the previous block's DC.
    // The loops run along rows of eight, which the compiler turns into
    // vector code.
    void add(const block& in, int& last) {
        const auto& c = dctMatrix();
        block across{}, f{};
        for (size_t y = 0; y < 8; ++y)
            for (size_t x = 0; x < 8; ++x)
                for (size_t u = 0; u < 8; ++u) across[y * 8 + u] += c[u * 8 + x] * in[y * 8 + x];
        for (size_t v = 0; v < 8; ++v)
            for (size_t y = 0; y < 8; ++y)
                for (size_t u = 0; u < 8; ++u) f[v * 8 + u] += c[v * 8 + y] * across[y * 8 + u];
        std::array<int, 64> q;
        for (size_t i = 0; i < 64; ++i) {
            const float x = f[i] * inverse_[i];
            q[i] = int(x + (x < 0 ? -0.5f : 0.5f));
        }
        ++dc[size_t(category(q[0] - last, dcCategories))];
        last = q[0];
        // The AC coefficients in coding order, and a bit for each that
        // isn't zero: the loop below visits only those, where testing all
        // 63 would guess wrong at every other one on grainy images.
        std::array<int, 64> zz;
        uint64_t nonzero = 0;
        for (size_t k = 1; k < 64; ++k) {
            zz[k] = q[zigzag[k]];
            nonzero |= uint64_t(zz[k] != 0) << k;
        }
        int previous = 0;
        for (; nonzero; nonzero &= nonzero - 1) {
            const int k = std::countr_zero(nonzero);
            int run = k - previous - 1;
            for (; run > 15; run -= 16) ++ac[0xF0];
            ++ac[size_t(run << 4 | category(zz[size_t(k)], acCategories))];
            previous = k;
        }
        if (previous < 63) ++ac[0x00];
        ++blocks;
        plain += previous == 0;
    }

    uint64_t symbols() const {
        uint64_t n = 0;
        for (size_t i = 0; i < 256; ++i) n += dc[i] + ac[i];
        return n;
    }

    // Every symbol counted at least once, so that each has a code.
    void coverAll() {
        for (int s = 0; s <= dcCategories; ++s) ++dc[size_t(s)];
        ++ac[0x00];
        ++ac[0xF0];
        for (int run = 0; run < 16; ++run)
            for (int s = 1; s <= acCategories; ++s) ++ac[size_t(run << 4 | s)];
    }

    std::array<uint64_t, 256> dc{}, ac{};
    uint64_t blocks = 0, plain = 0;  // blocks counted, and those left without AC coefficients

private:
    std::array<float, 64> inverse_;
};

// Samples of an image with its last column and row repeated past its
// edges, as the encoder pads it.
struct edges {
    const uint8_t* pixels;
    size_t width, height, comps;
    const uint8_t* at(size_t x, size_t y) const {
        return pixels + (std::min(y, height - 1) * width + std::min(x, width - 1)) * comps;
    }
};

void grayRows(const edges& img, counter& luma) {
    block b{};
    for (size_t top = 0; top < img.height; top += 8 * sampleEvery) {
        int last = 0;
        for (size_t left = 0; left < img.width; left += 8) {
            for (size_t y = 0; y < 8; ++y)
                for (size_t x = 0; x < 8; ++x) b[y * 8 + x] = float(*img.at(left + x, top + y)) - 128;
            luma.add(b, last);
        }
    }
}

// Colour in MCUs of 16 × 16 pixels: four brightness blocks and one block
// of each colour difference, averaged over 2 × 2 pixels.
void colourRows(const edges& img, counter& luma, counter& chroma) {
    std::array<block, 4> y{};
    block cb{}, cr{};
    for (size_t top = 0; top < img.height; top += 16 * sampleEvery) {
        int lastY = 0, lastCb = 0, lastCr = 0;
        for (size_t left = 0; left < img.width; left += 16) {
            cb.fill(0);
            cr.fill(0);
            for (size_t dy = 0; dy < 16; ++dy)
                for (size_t dx = 0; dx < 16; ++dx) {
                    const uint8_t* p = img.at(left + dx, top + dy);
                    const float r = p[0], g = p[1], bl = p[2];
                    y[(dy / 8) * 2 + dx / 8][(dy % 8) * 8 + dx % 8] = 0.299f * r + 0.587f * g + 0.114f * bl - 128;
                    const size_t at = (dy / 2) * 8 + dx / 2;
                    cb[at] += (-0.168736f * r - 0.331264f * g + 0.5f * bl) / 4;
                    cr[at] += (0.5f * r - 0.418688f * g - 0.081312f * bl) / 4;
                }
            for (const auto& b : y) luma.add(b, lastY);
            chroma.add(cb, lastCb);
            chroma.add(cr, lastCr);
        }
    }
}

} // namespace

huffmanTable huffmanFor(const std::array<uint64_t, 256>& counts) {
    // The code-length algorithm of the JPEG standard (annex K.2), with a
    // reserved symbol of the least weight so that no code is all ones.
    constexpr int symbols = 257;
    std::array<uint64_t, symbols> freq{};
    std::copy(counts.begin(), counts.end(), freq.begin());
    freq[256] = 1;
    std::array<int, symbols> size{}, next{};
    next.fill(-1);
    auto least = [&](int besides) {
        int found = -1;
        uint64_t v = std::numeric_limits<uint64_t>::max();
        for (int i = 0; i < symbols; ++i)
            if (freq[size_t(i)] && freq[size_t(i)] <= v && i != besides) {
                v = freq[size_t(i)];
                found = i;
            }
        return found;
    };
    for (;;) {
        int c1 = least(-1), c2 = least(c1);
        if (c2 < 0) break;
        freq[size_t(c1)] += freq[size_t(c2)];
        freq[size_t(c2)] = 0;
        for (++size[size_t(c1)]; next[size_t(c1)] >= 0; ++size[size_t(c1)]) c1 = next[size_t(c1)];
        next[size_t(c1)] = c2;
        for (++size[size_t(c2)]; next[size_t(c2)] >= 0; ++size[size_t(c2)]) c2 = next[size_t(c2)];
    }
    std::vector<int> bits(symbols + 1, 0);
    int longest = 0;
    for (int s : size)
        if (s > 0) {
            ++bits[size_t(s)];
            longest = std::max(longest, s);
        }
    // Codes longer than 16 bits are folded in: two of them become one a
    // bit shorter, and a shorter code splits to make room.
    for (int i = longest; i > 16; --i)
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0) --j;
            bits[size_t(i)] -= 2;
            ++bits[size_t(i - 1)];
            bits[size_t(j + 1)] += 2;
            --bits[size_t(j)];
        }
    int last = 16;
    while (bits[size_t(last)] == 0) --last;
    --bits[size_t(last)];  // the reserved symbol's code
    huffmanTable t;
    for (int i = 1; i <= 16; ++i) t.bits[size_t(i)] = uint8_t(bits[size_t(i)]);
    size_t n = 0;
    for (int len = 1; len <= longest; ++len)
        for (int s = 0; s < 256; ++s)
            if (size[size_t(s)] == len) t.values[n++] = uint8_t(s);
    return t;
}

jpegSample sampleJPEG(const uint8_t* pixels, size_t width, size_t height, int components, const uint16_t* lumaQuant,
                      const uint16_t* chromaQuant) {
    counter luma(lumaQuant), chroma(chromaQuant);
    const edges img{pixels, width, height, size_t(components)};
    if (components == 3) colourRows(img, luma, chroma);
    else grayRows(img, luma);
    jpegSample sample{double(luma.plain) / double(std::max<uint64_t>(luma.blocks, 1)), std::nullopt};
    if ((luma.symbols() + chroma.symbols()) * sampleEvery < fewestSymbols) return sample;
    luma.coverAll();
    jpegHuffman h;
    h.dc[0] = huffmanFor(luma.dc);
    h.ac[0] = huffmanFor(luma.ac);
    if (components == 3) {
        chroma.coverAll();
        h.dc[1] = huffmanFor(chroma.dc);
        h.ac[1] = huffmanFor(chroma.ac);
    }
    sample.tables = h;
    return sample;
}

} // namespace tarvelo
