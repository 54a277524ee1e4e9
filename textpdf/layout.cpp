#include "textpdf/layout.h"

#include "server/text.h"
#include "textpdf/bidi.h"
#include "textpdf/fontlists.h"
#include "textpdf/shape.h"
#include "textpdf/tokens.h"

namespace {

constexpr double left = 20, top = 20, textWidth = 170, bottom = 277;

// The line being built while breaking a paragraph.
struct line {
    std::vector<std::u32string_view> units;
    std::vector<double> widths;
    double width = 0;

    void add(std::u32string_view u, double w) {
        units.push_back(u);
        widths.push_back(w);
        width += w;
    }
};

} // namespace

textDoc newTextDoc(const std::string& title, const std::string& family, double size, const std::string& path) {
    textDoc d;
    d.pdf = std::make_unique<pdfWriter>(path, title, "Tarvelo 1.0.1");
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
        if (cur && isSpace(c) && cur->has(c)) f = cur;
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
    double symbols = 0;
    for (char32_t c : s) symbols += f.advance(f.glyph(c));
    return symbolsToMM(symbols, size);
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
        if (!pdf->err()) pdf->addPage();
        y = top;
    }
}

outcome<> textDoc::render(std::string_view text) {
    pdf->addPage();
    double y = top;
    for (;;) {
        size_t nl = text.find('\n');
        const std::u32string para = toRunes(text.substr(0, nl));
        std::u32string_view p = para;
        while (!p.empty() && p.back() == U' ') p.remove_suffix(1);
        if (p.empty()) {
            advance(y);
        } else {
            bool rtl = paragraphRTL(p);
            std::u32string shaped = shapeArabic(p);
            line ln;
            auto end = [&] {
                while (!ln.units.empty() && isBlank(ln.units.back())) {
                    ln.width -= ln.widths.back();
                    ln.units.pop_back();
                    ln.widths.pop_back();
                }
                // The units lie side by side in the paragraph.
                std::u32string_view joined;
                if (!ln.units.empty())
                    joined = {ln.units.front().data(),
                              static_cast<size_t>(ln.units.back().data() + ln.units.back().size() -
                                                  ln.units.front().data())};
                drawLine(visualOrder(joined, rtl), rtl, y, textWidth);
                advance(y);
                ln = line();
            };
            for (std::u32string_view u : tokens(shaped)) {
                double w = width(u);
                if (ln.width + w > textWidth && !ln.units.empty() && !isBlank(u)) end();
                if (w > textWidth) {
                    for (size_t i = 0; i < u.size(); ++i) {
                        auto c = u.substr(i, 1);
                        double wc = width(c);
                        if (ln.width + wc > textWidth && !ln.units.empty()) end();
                        ln.add(c, wc);
                    }
                } else {
                    ln.add(u, w);
                }
            }
            if (!ln.units.empty()) end();
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    if (auto e = pdf->err()) return fail(*e);
    return {};
}

outcome<int> renderTextPDF(const std::string& title, std::string_view text, const std::string& family,
                           const std::string& path, double size) {
    textDoc d = newTextDoc(title, family, size, path);
    if (auto r = d.render(text); !r) return fail(r.error());
    if (auto r = d.pdf->close(); !r) return fail(r.error());
    return d.missing;
}
