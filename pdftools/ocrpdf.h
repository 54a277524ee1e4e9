// Make searchable: the scans placed on a document's pages read by the
// recogniser, and each word laid over its place on the page as invisible
// text, in a content stream of its own so that the page's content stays
// as it was.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"

namespace tarvelo {

struct ocrOptions {
    std::string languages = "eng";  // Tesseract codes joined by "+"
    bool redo = false;              // read again pages whose only text is invisible
    bool upright = true;            // turn pages whose scan reads sideways or upside down
};

// What became of the pages of one document.
struct ocrCount {
    size_t read = 0;      // given a text layer
    size_t hadText = 0;   // left as they were: they show text already
    size_t noScan = 0;    // left as they were: no image to read
    size_t turned = 0;    // turned upright
    std::set<std::string> unreadFilters;  // of images no reader here decodes
};

// Writes input to output with a text layer over every scanned page that
// shows no text (or, with redo, only invisible text, which the new layer
// replaces), encrypted with lock when one is given. Each scan is read in
// the orientation it reads upright in, and with upright its page's
// rotation is set to show it so. Pages are read side by side; each image
// is decoded at its own size and freed once read.
outcome<ocrCount> ocrPDF(const convCtx& ctx, const std::string& input, const std::string& output,
                         const ocrOptions& options, const protection* lock);

} // namespace tarvelo
