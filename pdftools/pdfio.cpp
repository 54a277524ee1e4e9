#include "pdftools/pdfio.h"

#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cstdio>
#include <stdexcept>

outcome<std::unique_ptr<QPDF>> openPDF(const std::string& path) {
    return pdfCall([&]() -> outcome<std::unique_ptr<QPDF>> {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->processFile(path.c_str());
        return pdf;
    });
}

outcome<> writePDF(QPDF& pdf, const std::string& path, const convCtx& ctx) {
    if (auto c = ctx.check(); !c) return c;
    const std::string temp = path + ".writing";
    auto written = pdfCall([&]() -> outcome<> {
        auto info = pdf.getTrailer().getKey("/Info");
        if (!info.isDictionary()) {
            info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            pdf.getTrailer().replaceKey("/Info", info);
        }
        auto now = QPDFObjectHandle::newString(QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time()));
        info.replaceKey("/CreationDate", now);
        info.replaceKey("/ModDate", now);
        info.replaceKey("/Producer", QPDFObjectHandle::newString("qpdf " + QPDF::QPDFVersion()));
        QPDFWriter w(pdf, temp.c_str());
        w.setObjectStreamMode(qpdf_o_generate);
        w.registerProgressReporter(std::make_shared<QPDFWriter::FunctionProgressReporter>([&ctx](int) {
            if (auto c = ctx.check(); !c) throw std::runtime_error(c.error().text());
        }));
        w.write();
        return {};
    });
    if (!written) std::remove(temp.c_str());
    else if (std::rename(temp.c_str(), path.c_str()) != 0) written = fail("couldn't rename the written file");
    return written;
}
