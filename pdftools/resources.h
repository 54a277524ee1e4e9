// Cutting resource dictionaries down to what the content uses, so that a
// page that shares one big dictionary with the rest of its document stops
// dragging every font and image of the document along.
#pragma once

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <vector>

#include "base/limits.h"

namespace tarvelo {

// Cuts each page's resources, and those of the form XObjects and tiling
// patterns it draws, to the names their content streams mention. Shared
// dictionaries are never changed in place; cut copies with the same entries
// are stored once. Content that can't be read, or is longer than
// contentLimit, keeps its resources whole.
// Each content stream is read once, however many pages draw it.
void cutResources(QPDF& doc, const std::vector<QPDFObjectHandle>& pages);

// The pages whose resource dictionary, or one of its kinds of resources
// (its fonts, say), is the same object as another page's, inherited ones
// included. Only these gain from cutResources when pages are copied out
// into new documents: a page with a dictionary of its own already takes
// along only what that dictionary names.
std::vector<QPDFObjectHandle> pagesSharingResources(const std::vector<QPDFObjectHandle>& pages);

} // namespace tarvelo
