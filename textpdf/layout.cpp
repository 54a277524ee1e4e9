#include "textpdf/layout.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "base/limits.h"
#include "base/text.h"
#include "base/version.h"
#include "textpdf/bidi.h"
#include "textpdf/fontlists.h"
#include "textpdf/shape.h"
#include "textpdf/tokens.h"

namespace tarvelo {

namespace {

constexpr double left = 20, top = 20, textWidth = 170, bottom = 277;

// A paragraph is laid out in pieces of at most this much of its text, cut
// where a word begins, so that one long line of text costs a few megabytes
// (its characters, their shaped copy and its words) rather than several
// times its size. Shorter paragraphs are one piece.
constexpr size_t pieceBytes = 256 * 1024;

// Characters on one line, even when they take no width (a run of combining
// marks): far more than a full line of text at the smallest size, and a
// bound on what one line and one page hold.
constexpr size_t lineRunesLimit = 4096;

// The line being built while breaking a paragraph.
struct line {
    std::vector<std::u32string_view> units;
    std::vector<double> widths;
    double width = 0;
    size_t runes = 0;

    void add(std::u32string_view u, double w) {
        units.push_back(u);
        widths.push_back(w);
        width += w;
        runes += u.size();
    }
    // The units lie side by side in the paragraph.
    std::u32string_view joined() const {
        if (units.empty()) return {};
        return {units.front().data(),
                static_cast<size_t>(units.back().data() + units.back().size() - units.front().data())};
    }
};

// The length of the paragraph's next piece: all of it when it is short,
// else up to the last word start within pieceBytes, else (one huge word)
// up to the last character start.
size_t pieceEnd(std::string_view p) {
    if (p.size() <= pieceBytes) return p.size();
    for (size_t at = pieceBytes; at > 0; --at)
        if (p[at - 1] == ' ' && p[at] != ' ') return at;
    size_t at = pieceBytes;
    while (at > 0 && (static_cast<unsigned char>(p[at]) & 0xC0) == 0x80) --at;
    return at;
}

} // namespace

textDoc newTextDoc(const convCtx& ctx, const std::string& title, const std::string& family, double size,
                   const std::string& path) {
    textDoc d;
    d.pdf = std::make_unique<pdfWriter>(path, title, std::string("Tarvelo ") + programVersion);
    d.ctx = ctx;
    d.size = size;
    d.lh = 0.3528 * size * 1.45;
    d.fonts = candidateFonts(family);
    return d;
}

const fontSource* textDoc::fontFor(char32_t c) {
    if (c > 0xFFFF) return nullptr;
    if (loaded.size() != fonts.size()) loaded.assign(fonts.size(), nullptr);
    int16_t& answer = runeFont[c];
    if (answer == unresolved) {
        answer = noFont;
        for (size_t i = 0; i < fonts.size(); ++i) {
            // Loading a font runs the writer's trial of it: a font that
            // fontconfig says lacks c is passed over unloaded.
            if (!loaded[i] && listedWithout(fonts[i], c)) continue;
            if (!loaded[i]) loaded[i] = &loadFont(fonts[i]);
            if (loaded[i]->has(c)) {
                answer = static_cast<int16_t>(i);
                break;
            }
        }
    }
    return answer == noFont ? nullptr : loaded[static_cast<size_t>(answer)];
}

void textDoc::use(const fontSource& f) { pdf->use(f, size); }

template <class F>
void textDoc::walk(std::u32string_view s, F emit) {
    const fontSource* cur = nullptr;
    run.clear();
    for (char32_t c : s) {
        // Characters above U+FFFF are never looked up: they always show as "?".
        const fontSource* f = c <= 0xFFFF ? fontFor(c) : nullptr;
        if (!f) {
            if (counting) ++missing;
            f = fontFor(U'?');
            c = U'?';
            if (!f) continue;
        }
        // A space or a mark stays in the run's font when that has it: marks
        // are shaped together with their base.
        if (cur && (isSpace(c) || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK)) && cur->has(c)) f = cur;
        if (f != cur && !run.empty()) {
            emit(*cur, std::u32string_view(run));
            run.clear();
        }
        run.push_back(c);
        cur = f;
    }
    if (!run.empty()) emit(*cur, std::u32string_view(run));
}

std::vector<piece> textDoc::split(std::u32string_view s) {
    std::vector<piece> out;
    walk(s, [&](const fontSource& f, std::u32string_view text) { out.push_back({&f, std::u32string(text)}); });
    return out;
}

double textDoc::width(const fontSource& f, std::u32string_view s) const {
    if (pdf->err()) return 0;
    return symbolsToMM(pdf->symbols(f, s), size);
}

double textDoc::width(std::u32string_view s) {
    double w = 0;
    walk(s, [&](const fontSource& f, std::u32string_view text) { w += width(f, text); });
    return w;
}

void textDoc::drawLine(std::u32string_view s, bool rtl, double y, double w) {
    counting = true;
    auto pieces = split(s);
    counting = false;
    double x = left;
    if (rtl) {
        double total = 0;
        for (const piece& p : pieces) total += width(*p.f, p.s);
        x = left + w - total;
    }
    for (const piece& p : pieces) {
        use(*p.f);
        x += pdf->place(x, y + 0.72 * lh, p.s);
    }
}

void textDoc::advance(double& y) {
    y += lh;
    if (y + lh > bottom) {
        newPage();
        y = top;
    }
}

void textDoc::newPage() {
    if (pages == documentPageLimit) {
        stop = error("the PDF would have more than " + std::to_string(documentPageLimit) +
                     " pages, the most Tarvelo writes in one document. Choose a smaller font size or split the "
                     "text into several files");
    } else if (auto c = ctx.check(); !c) {
        stop = c.error();
    } else if (!pdf->err()) {
        pdf->addPage();
        ++pages;
    }
}

void textDoc::paragraph(std::string_view p, double& y) {
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    if (p.empty()) return advance(y);
    const bool rtl = paragraphRTL(p);
    line ln;
    std::u32string shaped;
    auto end = [&] {
        while (!ln.units.empty() && isBlank(ln.units.back())) {
            ln.width -= ln.widths.back();
            ln.units.pop_back();
            ln.widths.pop_back();
        }
        drawLine(visualOrder(ln.joined(), rtl), rtl, y, textWidth);
        advance(y);
        ln = line();
    };
    // Whether u goes on the line being built, else on a fresh one.
    auto fits = [&](std::u32string_view u, double w) {
        return ln.units.empty() || (ln.width + w <= textWidth && ln.runes + u.size() <= lineRunesLimit);
    };
    while (!p.empty() && !stop) {
        const size_t cut = pieceEnd(p);
        // The line left unfinished by the piece before starts this one, so
        // that it is broken as if the paragraph were never cut. A cut falls
        // before a word, where Arabic letters don't join across.
        std::u32string carry(ln.joined());
        ln = line();
        shaped = std::move(carry) + shapeArabic(toRunes(p.substr(0, cut)));
        p.remove_prefix(cut);
        for (std::u32string_view u : tokens(shaped)) {
            if (stop) return;
            double w = width(u);
            if (!fits(u, w) && !isBlank(u)) end();
            if (w > textWidth || u.size() > lineRunesLimit) {
                for (size_t i = 0, e; i < u.size(); i = e) {
                    e = clusterEnd(u, i);
                    auto c = u.substr(i, e - i);
                    double wc = width(c);
                    if (!fits(c, wc)) end();
                    ln.add(c, wc);
                }
            } else {
                ln.add(u, w);
            }
        }
    }
    if (!ln.units.empty() && !stop) end();
}

outcome<> textDoc::render(std::string_view text) {
    newPage();
    double y = top;
    const double total = static_cast<double>(std::max<size_t>(text.size(), 1));
    size_t reported = 0;
    while (!stop) {
        if (pages != reported) {
            reported = pages;
            ctx.report(1 - static_cast<double>(text.size()) / total, "page " + std::to_string(pages));
        }
        size_t nl = text.find('\n');
        paragraph(text.substr(0, nl), y);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    if (stop) return fail(*stop);
    if (auto e = pdf->err()) return fail(*e);
    return {};
}

outcome<int> renderTextPDF(const convCtx& ctx, const std::string& title, std::string_view text,
                           const std::string& family, const std::string& path, double size) {
    textDoc d = newTextDoc(ctx, title, family, size, path);
    if (auto r = d.render(text); !r) return fail(r.error());
    if (auto r = d.pdf->close(); !r) return fail(r.error());
    return d.missing;
}

} // namespace tarvelo
