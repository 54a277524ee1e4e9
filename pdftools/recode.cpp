/*
 * Re-encodes a document's images in three passes. The first goes through the images in use, keeps
 * those recodeJobFor accepts and lets aimAt set their new size; the second reads, decodes and
 * encodes them on several threads; the third writes the smaller results back. The vectors images,
 * jobs, made and stored share one index across the passes. The document is changed only in the
 * last pass, after the context has been checked.
 */
#include "pdftools/recode.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "base/workqueue.h"
#include "pdftools/drawsizes.h"
#include "pdftools/imagestream.h"
#include "pdftools/recodeimage.h"
#include "pdftools/streamdata.h"

namespace tarvelo {

namespace {

// The gap between the two means a shrink takes at least a third off each side; an image at 200
// pixels per inch keeps its size.
constexpr double targetPPI = 150;
constexpr double shrinkAbovePPI = 225;
// Drawn narrower than this, in points, an image is taken as not seen.
constexpr double invisible = 0.01;

// True when /Decode is absent or maps samples to themselves: [0 1] for each component, so i % 2
// gives the expected value. [1 0], which inverts, is refused.
bool defaultDecode(QPDFObjectHandle decode, int components) {
    if (decode.isNull()) return true;
    if (!decode.isArray() || decode.getArrayNItems() != 2 * components) return false;
    for (int i = 0; i < 2 * components; ++i) {
        double v;
        if (!decode.getArrayItem(i).getValueAsNumber(v) || v != double(i % 2)) return false;
    }
    return true;
}

// Unwraps a one-element array. Any other array gives null, which as a /Filter matches no name in
// recodeJobFor, so chains of filters are left out.
QPDFObjectHandle only(QPDFObjectHandle v) {
    if (v.isArray()) return v.getArrayNItems() == 1 ? v.getArrayItem(0) : QPDFObjectHandle::newNull();
    return v;
}

} // namespace

std::optional<recodeJob> recodeJobFor(QPDFObjectHandle image) {
    auto d = image.getDict();
    auto layout = layoutOf(image);
    if (!layout || layout->bits != 8 || (layout->components != 1 && layout->components != 3)) return std::nullopt;
    auto space = d.getKey("/ColorSpace");
    // An /Indexed array is refused: its samples are palette positions, and averaging those would
    // give unrelated colours.
    bool plainSpace = space.isName() ? (space.getName() == "/DeviceGray" || space.getName() == "/DeviceRGB")
                                     : space.isArray() && space.getArrayItem(0).isNameAndEquals("/ICCBased");
    auto mask = d.getKey("/ImageMask");
    // A colour-key /Mask names exact sample values, which scaling or JPEG would shift, and /F puts
    // the data in another file.
    if (!plainSpace || (mask.isBool() && mask.getBoolValue()) || d.hasKey("/SMask") || d.hasKey("/Mask") ||
        d.hasKey("/F") || !defaultDecode(d.getKey("/Decode"), layout->components))
        return std::nullopt;
    recodeJob job;
    job.width = job.outWidth = layout->width;
    job.height = job.outHeight = layout->height;
    job.components = layout->components;
    job.mayTurnGrey = space.isNameAndEquals("/DeviceRGB");
    if (unfiltered(d)) {
        job.coding = imageCoding::raw;
        return job;
    }
    auto filter = only(d.getKey("/Filter"));
    auto parms = only(d.getKey("/DecodeParms"));
    if (filter.isNameAndEquals("/DCTDecode") || filter.isNameAndEquals("/DCT")) {
        // The job has no field for an explicit colour transform, so an image that sets one is left
        // out.
        auto transform = parms.isDictionary() ? parms.getKey("/ColorTransform") : QPDFObjectHandle::newNull();
        if (!transform.isNull()) return std::nullopt;
        job.coding = imageCoding::dct;
        return job;
    }
    if (!filter.isNameAndEquals("/FlateDecode") && !filter.isNameAndEquals("/Fl")) return std::nullopt;
    job.coding = imageCoding::flate;
    if (parms.isNull()) return job;
    if (!parms.isDictionary()) return std::nullopt;
    // A value of the wrong type becomes -1, which fails the tests below. The absent values are
    // PDF's defaults, so RGB data with a PNG predictor but no /Colors counts as 1 component and is
    // refused.
    auto number = [&parms](const char* key, int64_t absent) {
        auto v = parms.getKey(key);
        return v.isNull() ? absent : v.isInteger() ? v.getIntValue() : -1;
    };
    int64_t predictor = number("/Predictor", 1);
    if (predictor == 1) return job;
    // 10 to 15 all mean PNG rows, each led by its own type byte. Their shape must match the image,
    // because the decoder cuts rows from the image's size: 301 bytes for 100 RGB pixels.
    if (predictor < 10 || predictor > 15 || number("/Colors", 1) != layout->components ||
        number("/BitsPerComponent", 8) != 8 || number("/Columns", 1) != int64_t(layout->width))
        return std::nullopt;
    job.predicted = true;
    return job;
}

namespace {

// The new size: 150 pixels per inch when the image has more than 225 on
// both sides at the largest size it is drawn at.
void aimAt(recodeJob& job, double widthPt, double heightPt) {
    // The job starts with its output size equal to its own, so returning early here or below means
    // re-encoding without shrinking.
    if (widthPt < invisible || heightPt < invisible) return;
    // With 72 points to the inch, 3000 pixels drawn 480 points wide are 450 pixels per inch, and
    // become 3000 * 150 / 450 = 1000.
    double ppiX = double(job.width) * 72 / widthPt, ppiY = double(job.height) * 72 / heightPt;
    if (std::min(ppiX, ppiY) <= shrinkAbovePPI) return;
    // A very thin image can round to 0: one pixel drawn over 0.2 points is 360 pixels per inch and
    // gives 0.42. It keeps one pixel.
    job.outWidth = std::max<size_t>(1, size_t(std::lround(double(job.width) * targetPPI / ppiX)));
    job.outHeight = std::max<size_t>(1, size_t(std::lround(double(job.height) * targetPPI / ppiY)));
}

} // namespace

outcome<int> recodeImages(QPDF& pdf, const convCtx& ctx) {
    std::vector<QPDFObjectHandle> images;
    std::vector<recodeJob> jobs;
    for (auto& [og, use] : imageUses(pdf, pdf.getAllPages())) {
        if (use.unreadable) continue;
        auto job = recodeJobFor(use.image);
        if (!job) continue;
        aimAt(*job, use.width, use.height);
        images.push_back(use.image);
        jobs.push_back(*job);
    }
    // The document may be read by one thread at a time; the images are
    // decoded and encoded side by side. Each thread takes its buffers from
    // the spares and puts them back, so their memory, paged in for the
    // first image, serves the next ones too.
    struct buffers {
        std::basic_string<unsigned char> stored;
        std::vector<uint8_t> pixels;
    };
    // Guards both the document and the list of spares.
    std::mutex reading;
    std::vector<buffers> spares;
    // Sized before the threads start, and each thread writes only at its own index, so these two
    // need no lock.
    std::vector<std::optional<recodedImage>> made(jobs.size());
    std::vector<size_t> stored(jobs.size());
    std::atomic<size_t> finished = 0;
    onEveryCore(jobs.size(), [&](size_t i) {
        if (ctx.done()) return false;
        buffers mine;
        try {
            {
                std::lock_guard lock(reading);
                if (!spares.empty()) {
                    mine = std::move(spares.back());
                    spares.pop_back();
                }
                readStored(images[i], mine.stored);
            }
            stored[i] = mine.stored.size();
            // Only a view into mine.stored, which is later refilled for another image, so it must
            // not be read after this block.
            jobs[i].data = mine.stored;
            made[i] = recodeImage(jobs[i], ctx, mine.pixels);
            jobs[i].data = {};
        } catch (const std::exception&) {
            // An image whose data can't be read or made again stays as it is.
        }
        // Images finish in any order, so progress counts the finished ones instead of using i.
        // Failed ones count too.
        size_t n = ++finished;
        ctx.report(static_cast<double>(n) / static_cast<double>(jobs.size()),
                   "image " + std::to_string(n) + " of " + std::to_string(jobs.size()));
        std::lock_guard lock(reading);
        spares.push_back(std::move(mine));
        return true;
    });
    // An empty slot in made can mean a failed decode or time running out. Checking before the
    // first write leaves the document untouched when the context has failed.
    if (auto c = ctx.check(); !c) return fail(c.error());
    int changed = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!made[i]) continue;
        auto& m = *made[i];
        // Nothing of this image has been replaced yet, so skipping it keeps its old size and
        // samples together.
        if (m.data->getSize() >= stored[i]) continue;
        auto dict = images[i].getDict();
        sampleLayout layout{m.width, m.height, m.components, 8};
        bool jpeg = m.coding == imageCoding::dct;
        // The null removes the old /DecodeParms, which described the former coding. Flate rows
        // need parameters built from the new width and components, or a reader would cut them
        // wrongly.
        images[i].replaceStreamData(m.data, QPDFObjectHandle::newName(jpeg ? "/DCTDecode" : "/FlateDecode"),
                                    jpeg ? QPDFObjectHandle::newNull() : predictorParms(layout));
        // dict refers to the stream's own dictionary, so these changes reach the image itself.
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(int64_t(m.width)));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(int64_t(m.height)));
        // The count differs only when a DeviceRGB image turned out grey; otherwise the old space,
        // ICC profile included, still fits.
        if (m.components != jobs[i].components) dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        ++changed;
    }
    return changed;
}

} // namespace tarvelo
