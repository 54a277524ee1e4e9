/*
 * Fax data is decoded by wrapping it in a one-strip TIFF built in memory and letting libtiff read
 * that back row by row. faxJobFor reads an image's dictionary and either refuses it or sums it up
 * as a faxJob; decodeFax turns that job and the stored bytes into a memoryTIFF, opens it through
 * callbacks and hands on each row as gray bytes. Errors that libtiff reports set a flag, which
 * decodeFax looks at after opening and after each row.
 */
#include "pdftools/faxdecode.h"

#include <tiffio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pdftools/imagestream.h"

namespace tarvelo {

namespace {

// A one-element array counts as its element. An array of any other length becomes null, so a chain
// of filters matches no name in faxJobFor.
QPDFObjectHandle only(QPDFObjectHandle v) {
    if (v.isArray()) return v.getArrayNItems() == 1 ? v.getArrayItem(0) : QPDFObjectHandle::newNull();
    return v;
}

// A little-endian TIFF file in memory: one strip holding the fax data.
class memoryTIFF {
public:
    memoryTIFF(const faxJob& job, std::basic_string_view<unsigned char> data) {
        struct entry {
            uint16_t tag, type;
            uint32_t value;
        };
        const uint16_t shortType = 3, longType = 4;
        const bool g4 = job.k < 0;
        // TIFF wants directory entries in ascending tag order, which 292 or 293 in last place
        // keeps.
        std::vector<entry> entries{
            {256, longType, uint32_t(job.width)},   {257, longType, uint32_t(job.height)},
            {258, shortType, 1},                    {259, shortType, g4 ? 4u : 3u},
            {262, shortType, 0},                    {273, longType, 0},
            {277, shortType, 1},                    {278, longType, uint32_t(job.height)},
            {279, longType, uint32_t(data.size())}, {uint16_t(g4 ? 293 : 292), longType, job.k > 0 ? 1u : 0u},
        };
        // Header, entry count, entries and the next directory's offset come before the data: with
        // these ten entries it starts at 8 + 2 + 120 + 4 = 134.
        const uint32_t dataAt = uint32_t(8 + 2 + 12 * entries.size() + 4);
        // Index 5 is the strip offset, tag 273, known only once the entries are counted; an entry
        // inserted before it would shift the index.
        entries[5].value = dataAt;
        bytes_ = "II";
        u16(42);
        u32(8);
        u16(uint16_t(entries.size()));
        for (const auto& e : entries) {
            u16(e.tag);
            u16(e.type);
            u32(1);
            // A short value fills the first half of the four-byte field; the padding keeps the
            // entry at 12 bytes.
            if (e.type == shortType) {
                u16(uint16_t(e.value));
                u16(0);
            } else {
                u32(e.value);
            }
        }
        u32(0);
        bytes_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }

    // The callbacks get this object back as their handle, so it must stay in place until the TIFF
    // is closed. The m in the mode turns memory mapping off.
    TIFF* open(TIFFOpenOptions* options) {
        return TIFFClientOpenExt("fax", "rm", this, read, write, seek, close, size, map, unmap, options);
    }

private:
    void u16(uint16_t v) { bytes_.append({char(v & 0xff), char(v >> 8)}); }
    void u32(uint32_t v) {
        u16(uint16_t(v & 0xffff));
        u16(uint16_t(v >> 16));
    }

    static memoryTIFF& of(thandle_t h) { return *static_cast<memoryTIFF*>(h); }
    static tmsize_t read(thandle_t h, void* buf, tmsize_t n) {
        auto& m = of(h);
        // A position past the end counts as nothing left, so the subtraction can't wrap.
        size_t left = m.bytes_.size() - std::min(m.at_, m.bytes_.size());
        size_t take = std::min(size_t(n), left);
        std::memcpy(buf, m.bytes_.data() + m.at_, take);
        m.at_ += take;
        return tmsize_t(take);
    }
    static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }
    static toff_t seek(thandle_t h, toff_t off, int whence) {
        auto& m = of(h);
        m.at_ = whence == SEEK_SET ? size_t(off) : whence == SEEK_CUR ? m.at_ + size_t(off) : m.bytes_.size() + size_t(off);
        return m.at_;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t h) { return of(h).bytes_.size(); }
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}

    std::string bytes_;
    size_t at_ = 0;
};

// Any error fails the image; warnings are left unsaid.
int onError(TIFF*, void* user, const char*, const char*, va_list) {
    *static_cast<bool*>(user) = true;
    // Nonzero tells libtiff the message is dealt with, so it goes no further to the global
    // handler.
    return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct tiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

} // namespace

std::optional<faxJob> faxJobFor(QPDFObjectHandle image) {
    auto d = image.getDict();
    auto filter = only(d.getKey("/Filter"));
    if (!filter.isNameAndEquals("/CCITTFaxDecode") && !filter.isNameAndEquals("/CCF")) return std::nullopt;
    auto mask = d.getKey("/ImageMask");
    const bool isMask = mask.isBool() && mask.getBoolValue();
    auto layout = layoutOf(image);
    if (!isMask && (!layout || layout->bits != 1 || layout->components != 1)) return std::nullopt;
    auto w = d.getKey("/Width"), h = d.getKey("/Height");
    if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0) return std::nullopt;
    faxJob job;
    job.width = size_t(w.getIntValue());
    job.height = size_t(h.getIntValue());
    auto parms = only(d.getKey("/DecodeParms"));
    bool blackIs1 = false;
    if (parms.isDictionary()) {
        auto number = [&](const char* key, int64_t absent) {
            auto v = parms.getKey(key);
            return v.isInteger() ? v.getIntValue() : absent;
        };
        job.k = number("/K", 0);
        // Columns is the coded row length. The job carries only the image's width, so the two must
        // agree.
        if (number("/Columns", 1728) != int64_t(job.width)) return std::nullopt;
        auto flag = [&](const char* key) {
            auto v = parms.getKey(key);
            return v.isBool() && v.getBoolValue();
        };
        job.byteAlign = flag("/EncodedByteAlign");
        blackIs1 = flag("/BlackIs1");
    } else if (job.width != 1728) {
        // Without parameters the columns are the default 1728 too.
        return std::nullopt;
    }
    // Decoded, a black run is 0 unless BlackIs1; a 0 sample draws dark
    // unless the decode array turns it round.
    auto decode = d.getKey("/Decode");
    double first = 0;
    const bool inverted = decode.isArray() && decode.getArrayNItems() == 2 &&
                          decode.getArrayItem(0).getValueAsNumber(first) && first == 1;
    // With neither set, false == false: black decodes to 0 and draws dark. Setting one of the two
    // makes black draw light; setting both cancels out.
    job.blackDrawsDark = blackIs1 == inverted;
    return job;
}

bool decodeFax(const faxJob& job, std::basic_string_view<unsigned char> data,
               const std::function<void(const uint8_t*)>& row) {
    // Declared before the TIFF, as file is below, so that both outlive it: closing may still use
    // them.
    bool failed = false;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &failed);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, nullptr);
    memoryTIFF file(job, data);
    std::unique_ptr<TIFF, tiffCloser> t(file.open(options));
    TIFFOpenOptionsFree(options);
    if (!t || failed) return false;
    if (job.byteAlign) TIFFSetField(t.get(), TIFFTAG_FAXMODE, FAXMODE_BYTEALIGN);
    std::vector<uint8_t> bits(size_t(TIFFScanlineSize(t.get()))), grey(job.width);
    // The loop below reads width bits from each row: 1728 pixels need 216 bytes.
    if (bits.size() * 8 < job.width) return false;
    // libtiff sets the bits of black runs.
    const uint8_t dark = job.blackDrawsDark ? 0 : 255;
    for (uint32_t y = 0; y < job.height; ++y) {
        // An error reported without failing the call ends the decoding too. Rows handed on before
        // it are not taken back.
        if (TIFFReadScanline(t.get(), bits.data(), y) < 0 || failed) return false;
        // The highest bit is the leftmost pixel: x = 10 reads byte 1 shifted right by 5.
        for (size_t x = 0; x < job.width; ++x) grey[x] = (bits[x / 8] >> (7 - x % 8)) & 1 ? dark : uint8_t(255 - dark);
        row(grey.data());
    }
    return true;
}

} // namespace tarvelo
