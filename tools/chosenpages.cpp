/*
 * Turns a page list into page numbers for one document, failing when nothing is left to mark.
 */
#include "tools/chosenpages.h"

#include "base/text.h"
#include "pdftools/pages.h"

namespace tarvelo {

outcome<std::vector<int64_t>> chosenPages(const std::vector<std::string>& tokens, const std::string& list,
                                          int64_t count, const std::string& name, std::vector<std::string>& notes) {
    std::vector<int64_t> chosen;
    if (tokens.empty()) {
        for (int64_t p = 1; p <= count; ++p) chosen.push_back(p);
        return chosen;
    }
    auto choice = choosePages(tokens, count);
    if (!choice) return fail(choice.error());
    // The pages ascend, so looking at the front is enough to find a 0.
    if (!choice->pages.empty() && choice->pages.front() == 0) return fail("there is no page 0");
    if (choice->pages.empty())
        return fail("none of the pages in " + quote(list) + " are in " + quote(name) + " (" + std::to_string(count) +
                    (count == 1 ? " page)" : " pages)"));
    // Reached only when some page was chosen, so pages past the end become a note rather than a
    // failure.
    if (!choice->pastEnd.empty()) notes.push_back(pastEndNote(choice->pastEnd, name, count));
    return std::move(choice->pages);
}

} // namespace tarvelo
