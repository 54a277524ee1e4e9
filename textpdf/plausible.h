// How well a reading of a text in a single-byte encoding fits the letters
// of the languages that encoding is made for: the guess among encodings
// that byte statistics alone can't tell apart on a sentence or two.
#pragma once

#include <span>
#include <string_view>

#include "textpdf/encodings.h"

namespace tarvelo {

// The languages whose letters a reading is weighed against.
enum class letterSet { western, centralEuropean, cyrillic, greek, turkish, hebrew, arabic };

struct plausibility {
    double score = 0;  // higher is likelier: a log-likelihood, in nats
    int letters = 0;   // letters read from bytes above ASCII
};

// Weighs the characters that bytes above ASCII read as through table, each
// by how often such a letter or sign comes in those languages and by
// what stands around it: a capital inside a lower-case word, letters of two
// scripts in one word, a sign between two letters, and, for the Latin
// alphabets, accented letters that follow each other, are all unlikely.
plausibility weigh(std::string_view bytes, const byteTable& table, letterSet set);

} // namespace tarvelo
