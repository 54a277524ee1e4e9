// The options of Text to PDF as the form gives them.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "textpdf/encodings.h"

namespace tarvelo {

struct textOptions {
    double size = 11;             // points
    std::string family = "Sans";  // "Sans", "Serif" or "Mono"
};

// The form's "fontSize" and "font": a family the form may name, else Sans.
textOptions textOptionsOf(const std::string& fontSize, const std::string& font);

// The form's "fontSize" in points: a number from 6 to 36, else 11.
double fontSizeOf(const std::string& field);

// The CSS font-family list of a family the form may name ("Sans", "Serif",
// "Mono"), or "" for any other name.
std::string_view cssFamily(const std::string& family);

// The form's "encoding": null for "auto" or none (the decoder guesses), the
// encoding a WHATWG label names, else an error naming the label.
outcome<const textEncoding*> encodingOf(const std::string& field);

} // namespace tarvelo
