/*
 * Streams rows into a colour file and an optional alpha file, so neither plane is held whole. Rows
 * go through add in order, and finish then completes both files and decides from the opacity seen
 * on the way whether the alpha file stays. The writer keeps a reference to the context, which must
 * outlive it.
 */
#include "pdftools/planewriter.h"

#include <algorithm>
#include <cstdio>

namespace tarvelo {

namespace {

// The context costs a system call to ask, so it is asked once per this
// many bytes of rows, a few milliseconds of work.
constexpr size_t checkEvery = 4 << 20;

} // namespace

outcome<planeWriter> planeWriter::create(const convCtx& ctx, const std::string& stem, uint32_t width, uint32_t height,
                                         int colorChannels, std::string palette, bool alpha) {
    imagePlanes planes{width, height, colorChannels, std::move(palette), stem + ".color", alpha ? stem + ".alpha" : ""};
    auto color = flateFile::create(planes.color, size_t(width) * colorChannels, size_t(colorChannels), height);
    if (!color) return fail(color.error());
    planeWriter out(ctx, std::move(planes), std::move(*color));
    if (alpha) {
        // The local planes was moved from above, so the name comes from the writer.
        auto a = flateFile::create(out.planes_.alpha, width, 1, height);
        if (!a) return fail(a.error());
        out.alpha_.emplace(std::move(*a));
    }
    return out;
}

outcome<> planeWriter::add(const uint8_t* color, const uint8_t* alpha) {
    const size_t w = planes_.width;
    // The extra byte is counted even without alpha. An RGB row of 1000 pixels adds 4000, so the
    // context is asked at row 1049.
    sinceCheck_ += w * (planes_.colorChannels + 1);
    if (sinceCheck_ >= checkEvery) {
        sinceCheck_ = 0;
        if (auto ok = ctx_.check(); !ok) return ok;
    }
    if (auto ok = color_.add(color); !ok) return ok;
    if (!alpha_) return {};
    // Not reached without an alpha plane, so alpha may be null then.
    opaque_ = opaque_ && std::all_of(alpha, alpha + w, [](uint8_t a) { return a == 255; });
    return alpha_->add(alpha);
}

outcome<imagePlanes> planeWriter::finish() {
    if (auto ok = color_.finish(); !ok) return fail(ok.error());
    if (alpha_) {
        if (auto ok = alpha_->finish(); !ok) return fail(ok.error());
        if (opaque_) {
            std::remove(planes_.alpha.c_str());
            // An empty name tells the caller that there is no alpha plane.
            planes_.alpha.clear();
        }
    }
    return planes_;
}

} // namespace tarvelo
