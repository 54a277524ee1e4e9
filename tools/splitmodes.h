// Split's modes that give each input a folder of parts named for what they
// hold: page groups ("1-3;5;7-l"), bookmarks, and a largest size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/timelimit.h"
#include "pdftools/protection.h"
#include "server/intake.h"
#include "server/publisher.h"

namespace tarvelo {

// Split's form, read before any input is examined.
struct splitForm {
    enum class mode { every, extract, ranges, bookmarks, size } how = mode::every;
    std::string text;  // the page list, the groups or the size as typed, less white space at both ends
    struct group {
        std::string text;  // as typed, less white space at both ends
        std::vector<std::string> tokens;
    };
    std::vector<group> groups;  // the page list of extract, the groups of ranges
    int level = 1;        // bookmarks: 1 for the top of the outline
    uint64_t maxBytes = 0;  // size
};

outcome<splitForm> readSplitForm(const uploads& in);

// A page list as part of a file name: "1-3, 5" gives "1-3_5".
std::string listLabel(std::string_view text);

// Saves an input's parts, each {work file, name}, in a new "<name> - split"
// folder of the target folder dir; names that repeat, whatever their case,
// are numbered.
outcome<> saveParts(publisher& pub, const std::string& dir, const std::string& name,
                    std::vector<std::pair<std::string, std::string>> parts);

// What every mode of this module is given of input i.
struct splitInput {
    const uploads& in;
    size_t i;
    int64_t pages;
    const protection* lock;
};

// One input split by the form's mode: its parts saved with saveParts,
// and what the user should know of them added to told.
outcome<> splitInFolder(const convCtx& ctx, const splitInput& input, const splitForm& form, publisher& pub,
                        const std::string& dir, std::vector<std::string>& told);

} // namespace tarvelo
