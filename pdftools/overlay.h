// Drawing over or under what a page already shows: stamps, numbers and
// marks placed by a matrix, kept out of the reach of the page's own
// graphics state.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "pdftools/pagespot.h"

namespace tarvelo {

// The part of the page a reader shows: its CropBox, inherited or its own,
// cut to its MediaBox; the MediaBox where there is no CropBox or the two
// don't meet, US Letter where there is no MediaBox either.
pageBox visibleBox(QPDFPageObjectHelper& page);

// The tokens of content operators without inline images, white space and
// comments included, so that their raw values put together give ops back.
std::vector<QPDFTokenizer::Token> contentTokens(const std::string& ops);

// Above the page's content, or behind it.
enum class layer { above, behind };

// Places drawings on the pages of one document. Content drawn above is
// wrapped so that the page's own content, whatever state it leaves, can't
// move or colour it.
class pageOverlay {
public:
    explicit pageOverlay(QPDF& pdf);

    // Draws form, a form XObject of this document, on page under m (a b c d
    // e f, as for cm). The same form may go on any number of pages.
    void placeForm(QPDFPageObjectHelper& page, QPDFObjectHandle form, const std::array<double, 6>& m, layer where);

    // Draws the operators ops (no inline images) on page under m. The names
    // they use are those of resources, a dictionary of kinds ("/Font",
    // "/XObject", ...) of objects of this document; each joins the page's
    // resources under its own name when that is free or already names the
    // same object there, else under a free one that ops are rewritten to.
    void placeContent(QPDFPageObjectHelper& page, const std::string& ops, QPDFObjectHandle resources,
                      const std::array<double, 6>& m, layer where);

private:
    // A content stream of ours with data, one for all the pages that draw
    // the same: a mark placed alike on a thousand pages costs one stream.
    QPDFObjectHandle contentStream(const std::string& data);

    QPDF& pdf;
    std::map<std::string, QPDFObjectHandle> streams;
};

} // namespace tarvelo
