#include "tools/watermark.h"

#include <cmath>

#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/imagedoc.h"
#include "pdftools/pagelayout.h"
#include "pdftools/pages.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepare.h"
#include "pdftools/prepareimage.h"
#include "pdftools/watermarkpdf.h"
#include "server/intake.h"
#include "server/publisher.h"
#include "textpdf/labels.h"
#include "tools/chosenpages.h"
#include "tools/inputs.h"

namespace tarvelo {

namespace {

// The size the text is drawn at; the stamp is then scaled to the page.
constexpr double textSize = 48;

// What the form asks for, checked before any input is looked at.
struct marking {
    std::u32string text;
    watermarkLook look;
    std::string list;
    std::vector<std::string> tokens;
};

// A number field from low to high (high excluded when open), or fallback
// when it is empty.
outcome<double> numberField(const uploads& in, const char* key, const char* what, double fallback, double low,
                            double high) {
    const std::string value{trimSpace(in.field(key))};
    if (value.empty()) return fallback;
    const auto v = parseDecimal(value);
    if (!v || !std::isfinite(*v) || *v < low || *v > high)
        return fail(std::string(what) + " " + quote(value) + " is not a number from " + pdfNumber(low) + " to " +
                    pdfNumber(high));
    return *v;
}

outcome<marking> readForm(const uploads& in) {
    marking m;
    m.text = toRunes(trimSpace(in.field("text")));
    const bool picture = in.other("stamp") != nullptr;
    if (picture == !m.text.empty())
        return fail(picture ? "give the watermark as a text or as a picture, not both" : "type a text or choose a picture for the watermark");
    auto opacity = numberField(in, "opacity", "the opacity", 0.3, 0, 1);
    if (!opacity) return fail(opacity.error());
    m.look.opacity = *opacity;
    if (!trimSpace(in.field("angle")).empty()) {
        auto angle = numberField(in, "angle", "the angle", 0, -360, 360);
        if (!angle) return fail(angle.error());
        m.look.angle = *angle;
    }
    auto scale = numberField(in, "scale", "the size", 0.5, 0.01, 1);
    if (!scale) return fail(scale.error());
    m.look.scale = *scale;
    if (auto name = trimSpace(in.field("position")); !name.empty() && name != "center") {
        auto spot = spotNamed(name);
        if (!spot) return fail("unknown position " + quote(name));
        m.look.spot = *spot;
    }
    if (auto name = trimSpace(in.field("layer")); !name.empty()) {
        if (name != "above" && name != "behind") return fail("unknown layer " + quote(name) + ": above or behind");
        m.look.where = name == "behind" ? layer::behind : layer::above;
    }
    m.list = trimSpace(in.field("pages"));
    if (!m.list.empty()) {
        auto parsed = pageSelection(m.list);
        if (!parsed) return fail("couldn't read page list " + quote(m.list));
        m.tokens = std::move(*parsed);
    }
    return m;
}

// The stamp, made once for every input: the text drawn by the text
// engine, or the picture as the first page of a PDF of its own size, and
// the part of that page it takes.
struct stampDoc {
    std::string path;
    std::optional<pageBox> box;
    int missing = 0;  // characters of the text drawn as "?", having no font
};

outcome<stampDoc> makeStamp(const convCtx& ctx, const uploads& in, const marking& m) {
    const std::string path = in.work->file("stamp.pdf");
    if (const auto* picture = in.other("stamp")) {
        auto images = prepareImage(ctx, picture->path, picture->name, 1);
        if (!images) return fail(images.error());
        if (auto built = buildImagePDF(ctx, {images->front()}, "image", path); !built)
            return fail(error::wrap("couldn't use " + quote(picture->name) + ": ", built.error()));
        return stampDoc{path, std::nullopt, 0};
    }
    auto drawn = writeLabels(ctx, path, {m.text}, textSize);
    if (!drawn) return fail(drawn.error());
    const labelMetrics& l = drawn->labels.front();
    return stampDoc{path, pageBox{l.x, l.y - l.descent, l.x + l.width, l.y + l.ascent}, drawn->missing};
}

} // namespace

outcome<reply> handleWatermark(const request& r) {
    marking form;
    auto job = takePDFsAndForm(r, form, readForm);
    if (!job) return job.error();
    const auto& [in, ctx, notes, dir, pages, locks] = *job;
    std::vector<std::string> told;
    std::vector<std::vector<size_t>> marked;
    for (size_t i = 0; i < in.paths.size(); ++i) {
        auto chosen = chosenPages(form.tokens, form.list, static_cast<int64_t>(pages[i]), in.names[i], told);
        if (!chosen) return chosen.error();
        marked.emplace_back(chosen->begin(), chosen->end());
        for (size_t& p : marked.back()) --p;
    }
    auto stamp = makeStamp(ctx.part(preparedShare, preparedShare + 0.05), in, form);
    if (!stamp) return stamp.error();
    if (stamp->missing > 0)
        told.push_back(std::to_string(stamp->missing) + " character(s) of the text have no font on this PC and show as ?");
    publisher pub([&](const std::string& p) { return countLockedPages(p, locks); }, r.gone);
    for (size_t i = 0; i < in.paths.size(); ++i) {
        std::string out = in.work->file("w" + std::to_string(i) + ".pdf");
        if (auto done = watermarkPDF(inputPart(*job, i, "marking"), in.paths[i], stamp->path, stamp->box, out, marked[i],
                                     form.look, job->lock(i));
            !done)
            return error::wrap("watermarking " + quote(in.names[i]) + " failed: ", done.error());
        if (auto saved = pub.add(out, uniquePath(dir, baseName(in.names[i]) + " - watermarked.pdf")); !saved)
            return saved.error();
    }
    if (auto done = pub.commit(); !done) return done.error();
    told.insert(told.end(), notes.begin(), notes.end());
    return result{pub.files, dir, withNotes("watermark added", told)}.json();
}

} // namespace tarvelo
