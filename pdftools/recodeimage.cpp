#include "pdftools/recodeimage.h"

#include <qpdf/Pl_Flate.hh>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "pdftools/areascale.h"
#include "pdftools/flaterows.h"
#include "pdftools/imagestream.h"
#include "pdftools/jpegrows.h"

namespace tarvelo {

namespace {

// Photographs and scans at 150 pixels per inch keep their detail at these
// qualities, and strokes of scanned text stay clean. Colour gets the
// finer steps: its standard table is much coarser than brightness's, and
// on photographs that bought too little size for the colour it lost.
constexpr jpegQuality quality{60, 80};

// Share of pixels equal to their left neighbour from which an image counts
// as a graphic: screenshots and line art are mostly flat runs, while the
// grain of photographs and scans makes such runs rare.
constexpr double flatShare = 0.5;

// How far apart the red, green and blue of a pixel may be for it to count
// as grey: what decoding a JPEG of a grey image leaves, and no tint an eye
// can tell.
constexpr int greyTolerance = 3;

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Inflated data cut into rows, with PNG predictors undone when present.
// Rows past the image's height are ignored.
class rowSink : public Pipeline {
public:
    rowSink(size_t rowBytes, size_t pixelBytes, bool predicted, size_t rows,
            const std::function<void(const uint8_t*)>& row)
        : Pipeline("image rows", nullptr), rowBytes_(rowBytes), pixelBytes_(pixelBytes), predicted_(predicted),
          rows_(rows), row_(row), buf_(rowBytes + predicted), prev_(rowBytes, 0) {}

    void write(unsigned char const* data, size_t len) override {
        while (len > 0 && done_ < rows_) {
            size_t n = std::min(len, buf_.size() - fill_);
            std::copy(data, data + n, buf_.begin() + long(fill_));
            fill_ += n;
            data += n;
            len -= n;
            if (fill_ == buf_.size()) flush();
        }
    }
    void finish() override {}
    size_t rowsDone() const { return done_; }
    bool bad() const { return bad_; }

private:
    void flush() {
        fill_ = 0;
        uint8_t* cur = buf_.data() + predicted_;
        if (predicted_ && !unpredict(buf_[0], cur)) {
            bad_ = true;
            done_ = rows_;
            return;
        }
        row_(cur);
        std::copy(cur, cur + rowBytes_, prev_.begin());
        ++done_;
    }

    bool unpredict(uint8_t type, uint8_t* cur) {
        if (type > 4) return false;
        for (size_t i = 0; i < rowBytes_; ++i) {
            int a = i >= pixelBytes_ ? cur[i - pixelBytes_] : 0;
            int b = prev_[i];
            int c = i >= pixelBytes_ ? prev_[i - pixelBytes_] : 0;
            int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
            cur[i] = uint8_t(cur[i] + pred);
        }
        return true;
    }

    size_t rowBytes_, pixelBytes_;
    bool predicted_;
    size_t rows_;
    const std::function<void(const uint8_t*)>& row_;
    std::vector<uint8_t> buf_;
    std::vector<uint8_t> prev_;
    size_t fill_ = 0, done_ = 0;
    bool bad_ = false;
};

bool inflateRows(const recodeJob& job, const std::function<void(const uint8_t*)>& row) {
    const size_t rowBytes = job.width * size_t(job.components);
    rowSink sink(rowBytes, size_t(job.components), job.predicted, job.height, row);
    bool warned = false;
    try {
        Pl_Flate inflate("image", &sink, Pl_Flate::a_inflate);
        inflate.setWarnCallback([&warned](char const*, int) { warned = true; });
        inflate.write(job.data.data(), job.data.size());
        inflate.finish();
    } catch (const std::exception&) {
        return false;
    }
    return !warned && !sink.bad() && sink.rowsDone() == job.height;
}

// Samples stored as they are; data past the last row is ignored, as
// readers do.
bool rawRows(const recodeJob& job, const std::function<void(const uint8_t*)>& row) {
    const size_t rowBytes = job.width * size_t(job.components);
    if (job.data.size() / rowBytes < job.height) return false;
    for (size_t y = 0; y < job.height; ++y) row(job.data.data() + y * rowBytes);
    return true;
}

// The largest JPEG reduction that still leaves at least the new size, so
// that area averaging does the rest.
unsigned reductionFor(const recodeJob& job) {
    if (job.coding != imageCoding::dct) return 1;
    unsigned reduce = 8;
    while (reduce > 1 &&
           (reducedSide(job.width, reduce) < job.outWidth || reducedSide(job.height, reduce) < job.outHeight))
        reduce /= 2;
    return reduce;
}

// How many pixels equal their left neighbour.
uint64_t flatPixels(const uint8_t* r, size_t width, size_t comps) {
    uint64_t flat = 0;
    const size_t rowBytes = width * comps;
    if (comps == 1) {
        for (size_t i = 1; i < rowBytes; ++i) flat += r[i] == r[i - 1];
        return flat;
    }
    for (size_t i = comps; i < rowBytes; i += comps)
        flat += (r[i] == r[i - comps]) & (r[i + 1] == r[i + 1 - comps]) & (r[i + 2] == r[i + 2 - comps]);
    return flat;
}

// Whether every RGB pixel of the row is grey.
bool greyRow(const uint8_t* r, size_t width) {
    for (size_t x = 0; x < width; ++x, r += 3)
        if (std::abs(r[0] - r[1]) > greyTolerance || std::abs(r[1] - r[2]) > greyTolerance) return false;
    return true;
}

// RGB pixels made gray, in place, each the mean of its three samples.
void toGrey(std::vector<uint8_t>& pixels) {
    const size_t n = pixels.size() / 3;
    for (size_t i = 0; i < n; ++i)
        pixels[i] = uint8_t((pixels[3 * i] + pixels[3 * i + 1] + pixels[3 * i + 2] + 1) / 3);
    pixels.resize(n);
}

bool decodeRows(const recodeJob& job, unsigned reduce, const std::function<void(const uint8_t*)>& row) {
    return job.coding == imageCoding::dct ? decodeJPEGRows(job.data.data(), job.data.size(), job.width, job.height,
                                                           job.components, recodeMemoryLimit, reduce, row)
           : job.coding == imageCoding::flate ? inflateRows(job, row)
                                              : rawRows(job, row);
}

} // namespace

bool decodeSamples(const recodeJob& job, const std::function<void(const uint8_t*)>& row) {
    return decodeRows(job, 1, row);
}

std::optional<recodedImage> recodeImage(const recodeJob& job, const convCtx& ctx, std::vector<uint8_t>& pixels) {
    const size_t comps = size_t(job.components);
    if (job.outWidth * job.outHeight * comps > recodeMemoryLimit || ctx.done()) return std::nullopt;
    const unsigned reduce = reductionFor(job);
    const size_t width = reducedSide(job.width, reduce), height = reducedSide(job.height, reduce);
    areaScaler scaler(width, height, job.outWidth, job.outHeight, job.components, pixels);
    uint64_t flat = 0;
    bool grey = job.mayTurnGrey && comps == 3;
    auto row = [&](const uint8_t* r) {
        flat += flatPixels(r, width, comps);
        grey = grey && greyRow(r, width);
        scaler.add(r);
    };
    if (!decodeRows(job, reduce, row) || ctx.done()) return std::nullopt;
    if (grey) toGrey(pixels);
    const int outComps = grey ? 1 : job.components;
    const size_t outRow = job.outWidth * size_t(outComps);
    bool graphic = double(flat) >= flatShare * double(height) * double(width - 1);
    recodedImage made{nullptr, graphic ? imageCoding::flate : imageCoding::dct, job.outWidth, job.outHeight, outComps};
    if (graphic) {
        flateRows rows(outRow, size_t(outComps), job.outHeight);
        for (size_t y = 0; y < job.outHeight; ++y) rows.add(pixels.data() + y * outRow);
        made.data = rows.finish();
    } else {
        if (job.outWidth < job.width || job.outHeight < job.height)
            soften(pixels, job.outWidth, job.outHeight, outComps);
        made.data = encodeJPEG(pixels.data(), job.outWidth, job.outHeight, outComps, quality);
    }
    if (!made.data) return std::nullopt;
    return made;
}

} // namespace tarvelo
