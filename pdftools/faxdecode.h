// CCITT fax images (PDF's CCITTFaxDecode, group 3 and 4) decoded through
// libtiff, as 8-bit gray rows.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tarvelo {

struct faxJob {
    size_t width = 0, height = 0;  // of the image
    int64_t k = 0;                 // < 0: group 4; 0: group 3, 1-D; > 0: group 3, 2-D
    bool byteAlign = false;        // rows start on a byte
    bool blackDrawsDark = true;    // what a black run draws, BlackIs1 and the decode array taken together
};

// The job for an image stored as CCITTFaxDecode alone, without its data;
// nothing for any other.
std::optional<faxJob> faxJobFor(QPDFObjectHandle image);

// The image's rows as 8-bit gray, 0 where it draws dark and 255 elsewhere,
// each handed to row in turn; false when the data doesn't decode.
bool decodeFax(const faxJob& job, std::basic_string_view<unsigned char> data,
               const std::function<void(const uint8_t*)>& row);

} // namespace tarvelo
