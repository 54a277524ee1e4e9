// The invisible text laid over a scan, and how such a layer is told from
// the rest of a page.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>
#include <vector>

#include "pdftools/recognise.h"

namespace tarvelo {

// Content operators that show each word in render mode 3 (invisible) in
// the glyphless font named font, in the image's pixels with y upwards
// (the image of height pixels is drawn into the unit square scaled by its
// size): one text object a word, stretched to its box, on its line's
// bottom and as high as its line.
std::string textLayerOps(const std::vector<ocrWord>& words, size_t height, const std::string& font);

// Whether a content stream shows text in render mode 3 and draws nothing
// else, restoring every state it saves: a text layer, which a page can do
// without.
bool invisibleTextOnly(QPDFObjectHandle stream);

} // namespace tarvelo
