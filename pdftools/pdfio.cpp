#include "pdftools/pdfio.h"

#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>

#include "base/filewriter.h"
#include "base/workqueue.h"
#include "pdftools/filesource.h"

namespace tarvelo {

namespace {

// qpdf tells it its progress now and then during a write, which it passes
// on; throwing is the only way to stop the write early.
class deadlineReporter : public QPDFWriter::ProgressReporter {
public:
    explicit deadlineReporter(const convCtx& ctx) : ctx_(ctx) {}
    void reportProgress(int percent) override {
        if (auto c = ctx_.check(); !c) throw std::runtime_error(c.error().text());
        ctx_.report(percent / 100.0);
    }

private:
    const convCtx& ctx_;
};

// The page count that the root of the page tree declares, once the tree
// leads down to a first page; 0 when it declares none or leads nowhere.
// Reading it spares parsing every page of a long document.
int declaredPages(QPDF& pdf) {
    QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle count = node.getKey("/Count");
    if (!count.isInteger() || count.getIntValue() < 1 || count.getIntValue() > INT_MAX) return 0;
    std::set<QPDFObjGen> seen;
    while (node.isDictionary() && !(node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) return static_cast<int>(count.getIntValue());
        node = kids.getArrayItem(0);
    }
    return 0;
}

std::pair<int, int> parseVersion(const std::string& v) {
    int major = 0, minor = 0;
    std::sscanf(v.c_str(), "%d.%d", &major, &minor);
    return {major, minor};
}

std::string pdfDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S+00'00'", &tm);
    return buf;
}

void stampInfo(QPDF& pdf) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    std::string now = pdfDate(std::time(nullptr));
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(now));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(now));
    info.replaceKey("/Producer", QPDFObjectHandle::newString("qpdf " + QPDF::QPDFVersion()));
}

// The writer's output, gathered into few large writes: qpdf's own file
// output makes a library call for every few bytes it encrypts or encodes.
class fileSink : public Pipeline {
public:
    explicit fileSink(fileWriter& file) : Pipeline("output file", nullptr), file_(file) {}
    void write(unsigned char const* data, size_t len) override {
        if (auto w = file_.write(reinterpret_cast<const char*>(data), len); !w) throw std::runtime_error(w.error().text());
    }
    void finish() override {}

private:
    fileWriter& file_;
};

} // namespace

std::unique_ptr<QPDF> readPDF(const std::string& path, const std::string& password) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processInputSource(std::make_shared<fileSource>(path), password.empty() ? nullptr : password.c_str());
    return pdf;
}

outcome<std::unique_ptr<QPDF>> openPDF(const std::string& path, const std::string& password) {
    return pdfCall([&]() -> outcome<std::unique_ptr<QPDF>> { return readPDF(path, password); });
}

void closeLater(std::vector<std::unique_ptr<QPDF>> docs) {
    // std::function wants a copyable task.
    auto held = std::make_shared<std::vector<std::unique_ptr<QPDF>>>(std::move(docs));
    sharedPool().run([held] {
        for (auto& d : *held) d.reset();
    });
}

void closeLater(std::unique_ptr<QPDF> doc) {
    std::vector<std::unique_ptr<QPDF>> one;
    one.push_back(std::move(doc));
    closeLater(std::move(one));
}

std::pair<int, int> pdfVersion(QPDF& pdf) {
    auto v = parseVersion(pdf.getPDFVersion());
    QPDFObjectHandle cat = pdf.getRoot().getKey("/Version");
    if (cat.isName()) v = std::max(v, parseVersion(cat.getName().substr(1)));
    return v;
}

outcome<> writePDF(QPDF& pdf, const std::string& path, const convCtx& ctx, flush when, const protection* lock) {
    if (auto c = ctx.check(); !c) return c;
    const std::string temp = path + ".writing";
    // Dropped unfinished, the file goes.
    auto file = fileWriter::create(temp);
    if (!file) return fail(file.error());
    auto written = pdfCall([&]() -> outcome<> {
        if (pdfVersion(pdf) < std::pair(2, 0)) stampInfo(pdf);
        // Image data goes out exactly as stored: the writer would otherwise
        // deflate uncompressed images and re-encode LZW or ASCII ones.
        for (auto& h : pdf.getAllObjects())
            if (h.isStream() && h.getDict().getKey("/Subtype").isNameAndEquals("/Image")) h.setFilterOnWrite(false);
        QPDFWriter w(pdf);
        fileSink sink(*file);
        w.setOutputPipeline(&sink);
        w.setObjectStreamMode(qpdf_o_generate);
        // An input's own encryption is never copied: a result is written
        // open, or with the protection it keeps, made anew.
        w.setPreserveEncryption(false);
        if (lock) protect(w, *lock);
        w.registerProgressReporter(std::make_shared<deadlineReporter>(ctx));
        w.write();
        return {};
    });
    if (written) written = when == flush::now ? file->commit() : file->close();
    if (!written) return written;
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error e = sysError(errno);
        ::unlink(temp.c_str());
        return fail(e);
    }
    return {};
}

namespace {

outcome<int> countWith(const std::string& path, const std::string& password) {
    auto pdf = openPDF(path, password);
    if (!pdf) return fail(pdf.error());
    auto n = pdfCall([&]() -> outcome<int> {
        if (int declared = declaredPages(**pdf); declared > 0) return declared;
        return static_cast<int>((*pdf)->getAllPages().size());
    });
    closeLater(std::move(*pdf));
    return n;
}

} // namespace

outcome<int> countPages(const std::string& path) { return countWith(path, ""); }

outcome<int> countLockedPages(const std::string& path, const std::vector<std::optional<protection>>& locks) {
    auto n = countWith(path, "");
    for (const auto& lock : locks)
        if (!n && lock && !lock->user.empty()) n = countWith(path, lock->user);
    return n;
}

} // namespace tarvelo
