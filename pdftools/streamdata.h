// A stream's data as stored, read in one piece.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace tarvelo {

// The stream's data without its filters undone, like getRawStreamData, but
// held in one allocation sized by its Length: grown a little at a time, a
// large image is copied and paged in several times over. Throws what the
// library throws, or std::runtime_error when the data can't be read.
std::basic_string<unsigned char> storedBytes(QPDFObjectHandle stream);

// The same, read into bytes, whose memory is kept for the next stream:
// memory the program has used before costs nothing to page in.
void readStored(QPDFObjectHandle stream, std::basic_string<unsigned char>& bytes);

} // namespace tarvelo
