#include "pdftools/ocrpdf.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/workqueue.h"
#include "pdftools/drawsizes.h"
#include "pdftools/faxdecode.h"
#include "pdftools/glyphless.h"
#include "pdftools/overlay.h"
#include "pdftools/pdfio.h"
#include "pdftools/recode.h"
#include "pdftools/rotation.h"
#include "pdftools/streamdata.h"
#include "pdftools/textlayer.h"

namespace tarvelo {

namespace {

// Images smaller than this on either side are marks and logos, no scans.
constexpr size_t smallestScan = 16;

// One image on one page, to be read.
struct scan {
    size_t page = 0;
    QPDFObjectHandle image;
    std::array<double, 6> ctm{};
    size_t width = 0, height = 0;
    int components = 1;
    std::optional<recodeJob> samples;  // decoded by the readers Compress uses
    std::optional<faxJob> fax;         // or as a fax
    std::optional<int> turn;           // clockwise, to read upright, when known
    std::vector<ocrWord> words;        // in the image turned upright
};

// The scan of an image, when a reader here decodes it.
std::optional<scan> scanOf(size_t page, const imagePlacement& placed) {
    scan s;
    s.page = page;
    s.image = placed.image;
    s.ctm = placed.ctm;
    if ((s.samples = recodeJobFor(placed.image))) {
        s.width = s.samples->width;
        s.height = s.samples->height;
        s.components = s.samples->components;
    } else if ((s.fax = faxJobFor(placed.image))) {
        s.width = s.fax->width;
        s.height = s.fax->height;
    } else {
        return std::nullopt;
    }
    return s;
}

bool decodeScan(scan& s, std::basic_string_view<unsigned char> stored, const std::function<void(const uint8_t*)>& row) {
    if (s.fax) return decodeFax(*s.fax, stored, row);
    s.samples->data = stored;
    bool decoded = decodeSamples(*s.samples, row);
    s.samples->data = {};
    return decoded;
}

std::string filterName(QPDFObjectHandle image) {
    auto f = image.getDict().getKey("/Filter");
    if (f.isArray() && f.getArrayNItems() > 0) f = f.getArrayItem(f.getArrayNItems() - 1);
    return f.isName() ? f.getName().substr(1) : "unknown";
}

// The pixel grid of the image turned upright, y upwards, placed as the
// image is.
std::array<double, 6> pixelMatrix(const scan& s) {
    const auto& m = s.ctm;
    const double w = double(s.width), h = double(s.height);
    const std::array<double, 6> grid{m[0] / w, m[1] / w, m[2] / h, m[3] / h, m[4], m[5]};
    const std::array<double, 6> back = s.turn == 90    ? std::array<double, 6>{0, 1, -1, 0, w, 0}
                                       : s.turn == 180 ? std::array<double, 6>{-1, 0, 0, -1, w, h}
                                       : s.turn == 270 ? std::array<double, 6>{0, -1, 1, 0, 0, h}
                                                       : std::array<double, 6>{1, 0, 0, 1, 0, 0};
    return matrixTimes(back, grid);
}

// The pixels turned clockwise by turn (90, 180 or 270).
std::vector<uint8_t> turned(const std::vector<uint8_t>& px, size_t w, size_t h, size_t comps, int turn) {
    std::vector<uint8_t> out(px.size());
    const size_t outW = turn == 180 ? w : h;
    for (size_t r = 0; r < h; ++r)
        for (size_t c = 0; c < w; ++c) {
            const size_t to = turn == 90    ? c * outW + (h - 1 - r)
                              : turn == 180 ? (h - 1 - r) * outW + (w - 1 - c)
                                            : (w - 1 - c) * outW + r;
            std::copy_n(&px[(r * w + c) * comps], comps, &out[to * comps]);
        }
    return out;
}

// The page's rotation that shows the scan upright: its turn, plus the
// quarter turns its placement gives it anticlockwise.
int64_t uprightRotation(const scan& s) {
    const double placed = std::atan2(s.ctm[1], s.ctm[0]) * 180 / M_PI;
    const int64_t quarters = std::lround(placed / 90);
    return ((*s.turn + quarters * 90) % 360 + 360) % 360;
}

int pixelsPerInch(const scan& s) {
    const double drawn = std::hypot(s.ctm[0], s.ctm[1]);
    return drawn > 0 ? int(std::lround(double(s.width) * 72 / drawn)) : 0;
}

// Takes away the content streams of the page that hold nothing but
// invisible text: an earlier text layer.
void dropTextLayers(QPDFPageObjectHelper& page) {
    auto page_ = page.getObjectHandle();
    auto contents = page_.getKey("/Contents");
    if (!contents.isArray()) return;
    auto kept = QPDFObjectHandle::newArray();
    for (auto& s : contents.getArrayAsVector())
        if (!s.isStream() || !invisibleTextOnly(s)) kept.appendItem(s);
    page_.replaceKey("/Contents", kept);
}

// The images of each page to read, and what the count says of the others.
std::vector<scan> scansOf(QPDF& doc, const ocrOptions& options, ocrCount& count) {
    std::vector<scan> scans;
    auto pages = doc.getAllPages();
    for (size_t p = 0; p < pages.size(); ++p) {
        auto drawing = drawingOf(doc, pages[p]);
        if (drawing.visibleText || (drawing.invisibleText && !options.redo)) {
            ++count.hadText;
            continue;
        }
        const size_t before = scans.size();
        for (auto& placed : drawing.images) {
            auto found = scanOf(p, placed);
            if (!found) {
                count.unreadFilters.insert(filterName(placed.image));
                continue;
            }
            if (found->width < smallestScan || found->height < smallestScan) continue;
            scans.push_back(std::move(*found));
        }
        if (scans.size() == before) {
            ++count.noScan;
            continue;
        }
        ++count.read;
        if (drawing.invisibleText) {
            QPDFPageObjectHelper helper(pages[p]);
            dropTextLayers(helper);
        }
    }
    return scans;
}

// Reads every scan, side by side: the document is read by one thread at a
// time, the pixels decoded and recognised on each thread alone.
outcome<> readScans(QPDF& doc, std::vector<scan>& scans, const std::string& languages, const convCtx& ctx) {
    std::mutex reading;
    std::optional<error> failed;
    std::atomic<size_t> finished = 0;
    const size_t pages = doc.getAllPages().size();
    onEveryCore(scans.size(), [&](size_t i) {
        if (ctx.done()) return false;
        auto& s = scans[i];
        std::basic_string<unsigned char> stored;
        try {
            std::lock_guard lock(reading);
            readStored(s.image, stored);
        } catch (const std::exception&) {
            return true;  // an image whose data can't be read gives no words
        }
        const size_t rowBytes = s.width * size_t(s.components);
        std::vector<uint8_t> pixels;
        pixels.reserve(rowBytes * s.height);
        bool decoded = decodeScan(s, stored, [&](const uint8_t* row) { pixels.insert(pixels.end(), row, row + rowBytes); });
        stored = {};
        if (decoded) {
            ocrImage image{pixels.data(), s.width, s.height, s.components, pixelsPerInch(s)};
            s.turn = uprightTurn(image);
            if (s.turn && *s.turn != 0) {
                pixels = turned(pixels, s.width, s.height, size_t(s.components), *s.turn);
                image.pixels = pixels.data();
                if (*s.turn != 180) std::swap(image.width, image.height);
            }
            auto words = recognise(image, languages);
            std::lock_guard lock(reading);
            if (!words) {
                failed = words.error();
                return false;
            }
            s.words = std::move(*words);
        }
        size_t n = ++finished;
        ctx.report(double(n) / double(scans.size()),
                   "page " + std::to_string(s.page + 1) + " of " + std::to_string(pages));
        return true;
    });
    if (failed) return fail(*failed);
    return ctx.check();
}

// Each page takes the rotation that shows its largest scan of known
// orientation upright.
void turnUpright(std::vector<QPDFObjectHandle> pages, const std::vector<scan>& scans, ocrCount& count) {
    std::map<size_t, const scan*> largest;
    for (const auto& s : scans) {
        if (!s.turn) continue;
        auto& l = largest[s.page];
        if (!l || s.width * s.height > l->width * l->height) l = &s;
    }
    for (const auto& [page, s] : largest) {
        QPDFPageObjectHelper helper(pages[page]);
        const int64_t now = readerRotation(helper.getAttribute("/Rotate", false));
        const int64_t want = uprightRotation(*s);
        if (want == now) continue;
        pages[page].replaceKey("/Rotate", QPDFObjectHandle::newInteger(want));
        ++count.turned;
    }
}

} // namespace

outcome<ocrCount> ocrPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                         const ocrOptions& options, const protection* lock) {
    auto doc = openPDF(input);
    if (!doc) return fail(doc.error());
    QPDF& pdf = **doc;
    return pdfCall([&]() -> outcome<ocrCount> {
        ocrCount count;
        auto scans = scansOf(pdf, options, count);
        if (auto read = readScans(pdf, scans, options.languages, ctx.part(0, 0.9)); !read) return fail(read.error());
        auto pages = pdf.getAllPages();
        pageOverlay overlay(pdf);
        auto fonts = QPDFObjectHandle::newDictionary();
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        if (options.upright) turnUpright(pages, scans, count);
        for (auto& s : scans) {
            if (s.words.empty()) continue;
            if (!fonts.hasKey("/OCR")) fonts.replaceKey("/OCR", glyphlessFont(pdf));
            QPDFPageObjectHelper page(pages[s.page]);
            overlay.placeContent(page, textLayerOps(s.words, s.turn == 90 || s.turn == 270 ? s.width : s.height, "/OCR"), resources, pixelMatrix(s),
                                 layer::behind);
        }
        if (auto written = writePDF(pdf, output, ctx.part(0.9, 1), flush::now, lock); !written)
            return fail(written.error());
        closeLater(std::move(*doc));
        return count;
    });
}

} // namespace tarvelo
