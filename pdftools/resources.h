// Cutting resource dictionaries down to what the content uses, so that a
// page that shares one big dictionary with the rest of its document stops
// dragging every font and image of the document along.
#pragma once

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <vector>

#include "base/limits.h"

// Cuts each page's resources, and those of the form XObjects and tiling
// patterns it draws, to the names their content streams mention. Shared
// dictionaries are never changed in place; cut copies with the same entries
// are stored once. Content that can't be read, or is longer than
// contentLimit, keeps its resources whole.
void cutResources(QPDF& doc, const std::vector<QPDFObjectHandle>& pages);
