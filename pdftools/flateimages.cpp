/*
 * Deflates the image streams of a document that have no filter. flateRawImages picks them and asks
 * ctx before each; deflateImage compresses the bytes, as filtered rows or as one plain run, and
 * swaps them in only when that saves space.
 */
#include "pdftools/flateimages.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include "pdftools/flaterows.h"
#include "pdftools/imagestream.h"
#include "pdftools/streamdata.h"

namespace tarvelo {

namespace {

void deflateImage(QPDFObjectHandle image) {
    const auto data = storedBytes(image);
    auto layout = layoutOf(image);
    std::shared_ptr<Buffer> packed;
    auto parms = QPDFObjectHandle::newNull();
    // Predictors need rows of one fixed length: 50 rows of 300 bytes take exactly 15000 bytes, and
    // one more or less goes the plain way, with null parameters.
    if (layout && data.size() == layout->rowBytes() * layout->height) {
        flateRows rows(layout->rowBytes(), layout->pixelBytes(), layout->height);
        for (size_t y = 0; y < layout->height; ++y) rows.add(data.data() + y * layout->rowBytes());
        packed = rows.finish();
        parms = predictorParms(*layout);
    } else {
        // Rows a reader pads or cuts stay exactly as stored.
        Pl_Buffer buffer("image");
        Pl_Flate flate("image", &buffer, Pl_Flate::a_deflate);
        flate.write(data.data(), data.size());
        flate.finish();
        packed = buffer.getBufferSharedPointer();
    }
    if (packed->getSize() < data.size())
        image.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"), parms);
}

} // namespace

outcome<> flateRawImages(QPDF& pdf, const convCtx& ctx) {
    for (auto& h : pdf.getAllObjects()) {
        if (!h.isStream()) continue;
        auto dict = h.getDict();
        // With /F the data lies in an external file, not in the stream.
        if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !unfiltered(dict) || dict.hasKey("/F")) continue;
        if (auto c = ctx.check(); !c) return c;
        try {
            deflateImage(h);
        } catch (const std::exception&) {
            // Data that can't be read is left for the writer to copy or refuse.
        }
    }
    return {};
}

} // namespace tarvelo
