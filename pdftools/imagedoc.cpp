#include "pdftools/imagedoc.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/text.h"
#include "base/workqueue.h"
#include "pdftools/imageheader.h"
#include "pdftools/jpegfile.h"
#include "pdftools/pagelayout.h"
#include "pdftools/pdfio.h"
#include "pdftools/pngfile.h"

namespace tarvelo {

namespace {

using oh = QPDFObjectHandle;

// Streams a file (a JPEG, or a PNG's plane split ahead) into the PDF at
// write time, so that no more than one image is held in memory however
// many there are.
class fileData : public oh::StreamDataProvider {
public:
    fileData(std::string path, const convCtx& ctx) : path_(std::move(path)), ctx_(ctx) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* p) override {
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        if (!f) throw std::runtime_error(sysError(errno).text());
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            if (auto ok = ctx_.check(); !ok) {
                std::fclose(f);
                throw std::runtime_error(ok.error().text());
            }
            p->write(reinterpret_cast<unsigned char*>(buf), n);
        }
        bool bad = std::ferror(f);
        std::fclose(f);
        if (bad) throw std::runtime_error(sysError(EIO).text());
        p->finish();
    }

private:
    std::string path_;
    const convCtx& ctx_;
};

// The IDAT payload of a PNG file, which is already PDF Flate data.
class idatData : public oh::StreamDataProvider {
public:
    explicit idatData(std::string path) : path_(std::move(path)) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* p) override {
        if (auto ok = walkPNG(path_, p); !ok) throw std::runtime_error(ok.error().text());
    }

private:
    std::string path_;
};

oh imageDict(uint32_t w, uint32_t h, const oh& colorSpace, int bits) {
    oh d = oh::newDictionary();
    d.replaceKey("/Type", oh::newName("/XObject"));
    d.replaceKey("/Subtype", oh::newName("/Image"));
    d.replaceKey("/Width", oh::newInteger(w));
    d.replaceKey("/Height", oh::newInteger(h));
    d.replaceKey("/ColorSpace", colorSpace);
    d.replaceKey("/BitsPerComponent", oh::newInteger(bits));
    return d;
}

oh predictor(uint32_t w, int colors, int bits) {
    oh d = oh::newDictionary();
    d.replaceKey("/Predictor", oh::newInteger(15));
    d.replaceKey("/Colors", oh::newInteger(colors));
    d.replaceKey("/BitsPerComponent", oh::newInteger(bits));
    d.replaceKey("/Columns", oh::newInteger(w));
    return d;
}

oh jpegImage(QPDF& pdf, const convCtx& ctx, const std::string& path, const jpegInfo& j) {
    const char* space = j.components == 1 ? "/DeviceGray" : j.components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    oh img = oh::newStream(&pdf);
    img.replaceDict(imageDict(j.width, j.height, oh::newName(space), 8));
    // Adobe's CMYK JPEGs store inverted values.
    if (j.components == 4 && j.adobe) img.getDict().replaceKey("/Decode", oh::parse("[1 0 1 0 1 0 1 0]"));
    img.replaceStreamData(std::make_shared<fileData>(path, ctx), oh::newName("/DCTDecode"), oh::newNull());
    return img;
}

// palette: RGB triples of an indexed image, else empty.
oh colorSpace(const std::string& palette, int colors) {
    if (!palette.empty()) {
        oh cs = oh::newArray();
        cs.appendItem(oh::newName("/Indexed"));
        cs.appendItem(oh::newName("/DeviceRGB"));
        cs.appendItem(oh::newInteger(int64_t(palette.size() / 3) - 1));
        cs.appendItem(oh::newString(palette));
        return cs;
    }
    return oh::newName(colors == 1 ? "/DeviceGray" : "/DeviceRGB");
}

oh pngColorSpace(const pngInfo& p, int colors) {
    return colorSpace(p.colorType == PNG_COLOR_TYPE_PALETTE ? p.palette : std::string(), colors);
}

// An image whose colour and alpha planes are files of Flate data with PNG
// predictors, streamed in at write time; alpha empty when opaque.
oh planesImage(QPDF& pdf, const convCtx& ctx, uint32_t w, uint32_t h, const oh& space, int colors, int depth,
               const std::string& color, const std::string& alpha, int alphaDepth) {
    oh img = oh::newStream(&pdf);
    img.replaceDict(imageDict(w, h, space, depth));
    img.replaceStreamData(std::make_shared<fileData>(color, ctx), oh::newName("/FlateDecode"),
                          predictor(w, colors, depth));
    if (!alpha.empty()) {
        oh mask = oh::newStream(&pdf);
        mask.replaceDict(imageDict(w, h, oh::newName("/DeviceGray"), alphaDepth));
        mask.replaceStreamData(std::make_shared<fileData>(alpha, ctx), oh::newName("/FlateDecode"),
                               predictor(w, 1, alphaDepth));
        img.getDict().replaceKey("/SMask", mask);
    }
    return img;
}

// Alpha, tRNS transparency and interlacing need the pixels decoded; any
// other PNG's data goes in as it is.
bool needsSplit(const pngInfo& p) { return p.interlaced || p.hasTRNS || (p.colorType & PNG_COLOR_MASK_ALPHA); }

// A PNG's planes, split into files beside the output ahead of the write.
struct planeFiles {
    std::string color, alpha;  // alpha empty when every pixel is opaque
    pngPlanes planes;
};

// Not split ahead (empty), or what splitting found.
using splitAhead = std::optional<outcome<planeFiles>>;

outcome<planeFiles> splitToFiles(const std::string& path, const pngInfo& p, const std::string& stem) {
    planeFiles out{stem + ".color", stem + ".alpha", {}};
    auto planes = splitPNG(path, p, out.color, out.alpha);
    if (!planes) return fail(planes.error());
    out.planes = *planes;
    if (!planes->alpha) out.alpha.clear();
    return out;
}

// The PNGs that need their pixels decoded are split on every core at once,
// before the document is built: the write then streams their planes from
// files, and memory holds one image per core however many there are.
std::vector<splitAhead> splitPNGs(const convCtx& ctx, const std::vector<imageInput>& images, const std::string& out) {
    std::vector<splitAhead> found(images.size());
    onEveryCore(images.size(), [&](size_t i) {
        if (!ctx.check()) return false;
        if (images[i].planes) return true;
        // Nothing may escape the thread; what can't be read here is left
        // for the build to report.
        try {
            auto header = readImageHeader(images[i].path);
            if (!header || !*header || (*header)->format != imageFormat::png || tooManyPixels((*header)->size))
                return true;
            auto p = readPNGInfo(images[i].path);
            if (!p || !needsSplit(*p)) return true;
            found[i] = splitToFiles(images[i].path, *p, out + ".plane" + std::to_string(i));
        } catch (const std::exception& e) {
            found[i] = fail(error(e.what()));
        }
        return bool(*found[i]);
    });
    return found;
}

void removePlanes(const std::vector<splitAhead>& split) {
    for (const auto& s : split)
        if (s && *s) {
            std::remove((*s)->color.c_str());
            if (!(*s)->alpha.empty()) std::remove((*s)->alpha.c_str());
        }
}

outcome<oh> pngImage(QPDF& pdf, const convCtx& ctx, const std::string& path, const pngInfo& p, splitAhead& ahead,
                     const std::string& stem) {
    if (p.colorType == PNG_COLOR_TYPE_PALETTE && p.palette.empty()) return fail("the PNG palette is missing");
    if (!needsSplit(p)) {
        oh img = oh::newStream(&pdf);
        img.replaceDict(imageDict(p.width, p.height, pngColorSpace(p, p.channels), p.depth));
        img.replaceStreamData(std::make_shared<idatData>(path), oh::newName("/FlateDecode"),
                              predictor(p.width, p.channels, p.depth));
        return img;
    }
    // A file that changed since it was looked at ahead is split now.
    if (!ahead) ahead = splitToFiles(path, p, stem);
    if (!*ahead) return fail(ahead->error());
    const planeFiles& files = **ahead;
    const pngPlanes& planes = files.planes;
    return planesImage(pdf, ctx, p.width, p.height, pngColorSpace(p, planes.colorChannels), planes.colorChannels,
                       planes.depth, files.color, files.alpha, planes.alphaDepth);
}

outcome<oh> imageObject(QPDF& pdf, const convCtx& ctx, const imageInput& in, imageSize* size, splitAhead& ahead,
                        const std::string& stem) {
    if (const auto& c = in.planes) {
        *size = {c->width, c->height};
        return planesImage(pdf, ctx, c->width, c->height, colorSpace(c->palette, c->colorChannels), c->colorChannels,
                           8, c->color, c->alpha, 8);
    }
    auto header = readImageHeader(in.path);
    if (!header) return fail(header.error());
    if (!*header || ((*header)->format != imageFormat::jpeg && (*header)->format != imageFormat::png))
        return fail("isn't a JPEG or PNG file");
    *size = (*header)->size;
    if (tooManyPixels(*size)) return fail("has more than 200 megapixels");
    if ((*header)->format == imageFormat::jpeg) {
        auto j = readJPEGInfo(in.path);
        if (!j) return fail("the JPEG header can't be read");
        return jpegImage(pdf, ctx, in.path, *j);
    }
    auto p = readPNGInfo(in.path);
    if (!p) return fail("the PNG header can't be read");
    return pngImage(pdf, ctx, in.path, *p, ahead, stem);
}

oh box(double w, double h) {
    oh a = oh::newArray();
    for (double v : {0.0, 0.0, w, h}) a.appendItem(oh::newReal(pdfNumber(v)));
    return a;
}

} // namespace

outcome<> buildImagePDF(const convCtx& ctx, const std::vector<imageInput>& images, std::string_view pageSize,
                        const std::string& out) {
    auto paper = paperFor(pageSize);
    auto split = splitPNGs(ctx, images, out);
    auto built = pdfCall([&]() -> outcome<> {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        // Image data is read as the document is written; placing the pages
        // takes the smaller share.
        const convCtx placing = ctx.part(0, 0.2);
        for (size_t i = 0; i < images.size(); ++i) {
            const auto& in = images[i];
            if (auto ok = ctx.check(); !ok) return fail(ok.error());
            placing.report(static_cast<double>(i) / static_cast<double>(images.size()),
                           "placing " + in.name + " (" + std::to_string(i + 1) + " of " + std::to_string(images.size()) + ")");
            imageSize size;
            auto img = imageObject(pdf, ctx, in, &size, split[i], out + ".plane" + std::to_string(i));
            if (!img) return fail(error::wrap(quote(in.name) + ": ", img.error()));
            placement at = placeImage(paper, size.width, size.height, in.orientation, in.res);
            oh xobjects = oh::newDictionary();
            xobjects.replaceKey("/Im0", *img);
            oh resources = oh::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            oh page = oh::newDictionary();
            page.replaceKey("/Type", oh::newName("/Page"));
            page.replaceKey("/MediaBox", box(at.pageWidth, at.pageHeight));
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", oh::newStream(&pdf, drawImage(at)));
            pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
        return writePDF(pdf, out, ctx.part(0.2, 1, "writing the PDF"));
    });
    removePlanes(split);
    return built;
}

} // namespace tarvelo
