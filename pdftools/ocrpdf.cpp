#include "pdftools/ocrpdf.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <atomic>
#include <cmath>
#include <functional>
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
    std::vector<ocrWord> words;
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

// The image's pixel grid, y upwards, placed as the image is.
std::array<double, 6> pixelMatrix(const scan& s) {
    const auto& m = s.ctm;
    const double sx = 1 / double(s.width), sy = 1 / double(s.height);
    return {m[0] * sx, m[1] * sx, m[2] * sy, m[3] * sy, m[4], m[5]};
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
            auto words = recognise({pixels.data(), s.width, s.height, s.components, pixelsPerInch(s)}, languages);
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
        for (auto& s : scans) {
            if (s.words.empty()) continue;
            if (!fonts.hasKey("/OCR")) fonts.replaceKey("/OCR", glyphlessFont(pdf));
            QPDFPageObjectHelper page(pages[s.page]);
            overlay.placeContent(page, textLayerOps(s.words, s.height, "/OCR"), resources, pixelMatrix(s),
                                 layer::behind);
        }
        if (auto written = writePDF(pdf, output, ctx.part(0.9, 1), flush::now, lock); !written)
            return fail(written.error());
        closeLater(std::move(*doc));
        return count;
    });
}

} // namespace tarvelo
