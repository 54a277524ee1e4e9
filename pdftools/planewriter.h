// A picture converted row by row into the files of imagePlanes: memory
// holds a few rows whatever its size, and the request's time limit and
// client are asked after as the rows go by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/flatefile.h"
#include "pdftools/imagedoc.h"

namespace tarvelo {

class planeWriter {
public:
    // The planes go to stem + ".color" and, when the picture may carry
    // transparency (alpha), stem + ".alpha". palette as imagePlanes has it.
    static outcome<planeWriter> create(const convCtx& ctx, const std::string& stem, uint32_t width, uint32_t height,
                                       int colorChannels, std::string palette, bool alpha);
    // One row as stored: colorChannels bytes a pixel, and a byte of alpha
    // a pixel when the picture may carry transparency.
    outcome<> add(const uint8_t* color, const uint8_t* alpha);
    // The planes, after the last row; an alpha plane that turned out fully
    // opaque is dropped.
    outcome<imagePlanes> finish();

private:
    planeWriter(const convCtx& ctx, imagePlanes planes, flateFile color)
        : ctx_(ctx), planes_(std::move(planes)), color_(std::move(color)) {}
    const convCtx& ctx_;
    imagePlanes planes_;
    flateFile color_;
    std::optional<flateFile> alpha_;
    bool opaque_ = true;
    size_t sinceCheck_ = 0;  // bytes since the context was last asked
};

} // namespace tarvelo
