/*
 * Collects a stream's bytes, filters still applied, by letting qpdf pipe them into a sink that
 * appends to the caller's string.
 */
#include "pdftools/streamdata.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <stdexcept>

namespace tarvelo {

namespace {

// The most taken on trust from a Length; past it, data grows as it comes.
constexpr long long trustedLength = 256 << 20;

class bytesSink : public Pipeline {
public:
    explicit bytesSink(std::basic_string<unsigned char>& bytes) : Pipeline("stored data", nullptr), bytes_(bytes) {}
    void write(unsigned char const* data, size_t len) override { bytes_.append(data, len); }
    void finish() override {}

private:
    std::basic_string<unsigned char>& bytes_;
};

} // namespace

void readStored(QPDFObjectHandle stream, std::basic_string<unsigned char>& bytes) {
    bytes.clear();
    auto length = stream.getDict().getKey("/Length");
    // Length is only a hint for the reservation: a missing or zero one reserves nothing, and one
    // of 1 GiB reserves 256 MiB, with append growing the string beyond that.
    if (length.isInteger() && length.getIntValue() > 0)
        bytes.reserve(size_t(std::min(length.getIntValue(), trustedLength)));
    bytesSink sink(bytes);
    // After a failure bytes may hold part of the data.
    if (!stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none)) throw std::runtime_error("stream data unreadable");
}

std::basic_string<unsigned char> storedBytes(QPDFObjectHandle stream) {
    std::basic_string<unsigned char> bytes;
    readStored(stream, bytes);
    return bytes;
}

} // namespace tarvelo
