// "/api/text-to-pdf": each uploaded text file as one A4 PDF.
#pragma once

#include <string>
#include <string_view>

#include "server/reply.h"
#include "server/request.h"

outcome<reply> handleTextToPDF(const request& r);

// The form's "fontSize" in points: a number from 6 to 36, else 11.
double fontSizeOf(const std::string& field);

// The CSS font-family list of a family the form may name ("Sans", "Serif",
// "Mono"), or "" for any other name.
std::string_view cssFamily(const std::string& family);

// Characters of scripts that need shaping the PDF writer route can't do:
// Devanagari through Myanmar, and Khmer.
bool needsShaping(std::string_view text);
