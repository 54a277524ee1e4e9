/*
 * Writes a document under a temporary name beside its destination and renames it once complete.
 * The information dictionary is stamped before the writer runs, so the caller's document keeps the
 * stamps even if the write fails. Library failures and an expired context both arrive as
 * exceptions at one handler, which removes the partial file.
 */
#include "pdftools/pdfwrite.h"

#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

class deadline : public QPDFWriter::ProgressReporter {
public:
    explicit deadline(const convCtx& ctx) : ctx_(ctx) {}
    void reportProgress(int) override {
        // Throwing is the way out of a running write, since the callback returns nothing.
        if (auto ok = ctx_.check(); !ok) throw std::runtime_error(ok.error().text());
    }

private:
    const convCtx& ctx_;
};

void stampInfo(QPDF& pdf) {
    if (pdf.getPDFVersion() >= "2.0") return;
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // A missing entry reads as null and lands here too; the trailer must refer to this dictionary
    // indirectly.
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    std::string now = QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time());
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(now));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(now));
    info.replaceKey("/Producer", QPDFObjectHandle::newString("qpdf " + QPDF::QPDFVersion()));
}

} // namespace

outcome<> writePDF(const convCtx& ctx, QPDF& pdf, const std::string& path) {
    // A failed write leaves a partial file, so the result gets its name
    // only once it is complete.
    std::string part = path + ".part";
    try {
        stampInfo(pdf);
        QPDFWriter w(pdf, part.c_str());
        w.setObjectStreamMode(qpdf_o_generate);
        // Image data stays as it came; unfiltered streams are still compressed.
        w.setDecodeLevel(qpdf_dl_none);
        w.registerProgressReporter(std::make_shared<deadline>(ctx));
        w.write();
    } catch (const std::exception& e) {
        // The writer has already been destroyed by unwinding.
        std::remove(part.c_str());
        return fail(e.what());
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        // The message is built before std::remove, which may overwrite errno.
        error e("rename " + part + ": " + std::strerror(errno));
        std::remove(part.c_str());
        return fail(e);
    }
    return {};
}
