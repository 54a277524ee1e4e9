/*
 * Draws each label on its own page and returns its position and extent in points. A textDoc splits
 * the label into pieces by font, and the writer places them one after another, each starting where
 * the last one ended. An empty label still gets a page, with zero width, ascent and descent.
 */
#include "textpdf/labels.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "base/units.h"
#include "textpdf/bidi.h"
#include "textpdf/layout.h"
#include "textpdf/shape.h"

namespace tarvelo {

namespace {

// The baseline's start on every page, in millimetres from the top left:
// well inside the page, so that nothing drawn is cut.
constexpr double startX = 20, startY = 40;

} // namespace

outcome<labelsDrawn> writeLabels(const convCtx& ctx, const std::string& path,
                                 const std::vector<std::u32string>& labels, double size) {
    textDoc d = newTextDoc(ctx, "", "sans-serif", size, path);
    labelsDrawn out;
    out.labels.reserve(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        if (auto c = ctx.check(); !c) return fail(c.error());
        ctx.report(static_cast<double>(i) / static_cast<double>(labels.size()));
        d.pdf->addPage();
        // Placement counts millimetres from the top, the metrics points from the bottom, hence the
        // subtraction.
        labelMetrics m{startX * pointsPerMM, a4Height - startY * pointsPerMM, 0, 0, 0};
        double x = startX;
        // Reset for each label, since the result is the worst single label and not a sum.
        d.missing = 0;
        d.counting = true;
        // Arabic letters take their joined forms from their neighbours in reading order, so
        // shaping comes before reordering.
        const auto pieces = d.split(visualOrder(shapeArabic(labels[i]), paragraphRTL(std::u32string_view(labels[i]))));
        d.counting = false;
        out.missing = std::max(out.missing, d.missing);
        for (const piece& p : pieces) {
            d.use(*p.f);
            x += d.pdf->place(x, startY, p.s);
            const double em = p.f->face->units_per_EM;
            // At size 12, an ascender of 1900 in a 2048-unit em gives about 11.1 points.
            // FreeType's descender is normally negative, so its sign is turned below.
            m.ascent = std::max(m.ascent, size * p.f->face->ascender / em);
            m.descent = std::max(m.descent, -size * p.f->face->descender / em);
        }
        m.width = (x - startX) * pointsPerMM;
        out.labels.push_back(m);
        if (auto e = d.pdf->err()) return fail(*e);
    }
    if (auto r = d.pdf->close(); !r) return fail(r.error());
    return out;
}

} // namespace tarvelo
