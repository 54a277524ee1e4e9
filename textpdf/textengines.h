// Text to PDF's two routes: the print engine, a headless browser, for text
// in scripts that need shaping the writer can't do, where one is
// installed; else, or when it fails, the PDF writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timelimit.h"
#include "base/workdir.h"
#include "textpdf/textoptions.h"

namespace tarvelo {

// Writes text as a PDF titled title at out, within ctx; the print engine's
// page (named after index) and profile go into work. The number of
// characters drawn as "?".
outcome<int> textToPDF(const convCtx& ctx, const workDir& work, size_t index, const std::string& title,
                       std::string_view text, const textOptions& options, const std::string& out);

} // namespace tarvelo
