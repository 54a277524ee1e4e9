// The tests' own main: like the program, it runs as a font trial when
// started as one, since the font cache starts this executable for that.
#include <gtest/gtest.h>

#include <string>

#include "textpdf/fonttrial.h"

using namespace tarvelo;

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == fontTrialArg) return runFontTrial();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
