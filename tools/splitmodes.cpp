/*
 * Reads the split form and carries out the modes that name parts by what they hold. The form's
 * groups, level or size limit are checked once, and each input is then split by the function for
 * its mode. Those functions write work files and collect pairs of work path and file name;
 * saveParts makes the target folder, settles clashing names and hands the pairs to the publisher.
 * A successful readSplitForm must come before splitInFolder, as the modes use its fields without
 * checking them again.
 */
#include "tools/splitmodes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "base/folders.h"
#include "base/limits.h"
#include "base/names.h"
#include "base/placefile.h"
#include "base/text.h"
#include "pdftools/pages.h"
#include "pdftools/splitmarks.h"
#include "pdftools/splitpdf.h"
#include "pdftools/splitsize.h"

namespace tarvelo {

namespace {

// Used both to read the limit and to show sizes, so the two agree.
constexpr double bytesPerMB = 1048576;

// A size in MB as typed: a decimal number above 0, "10" or "2.5".
std::optional<double> readMB(std::string_view text) {
    double mb = 0;
    // The fixed format takes no exponent: "1e3" stops at the e, and "2,5" at the comma, so both
    // fail the test that the whole text was read.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mb, std::chars_format::fixed);
    // Written as !(mb > 0) so that NaN is refused too. The upper bound turns away infinity and
    // keeps the byte count well within uint64_t.
    if (ec != std::errc() || end != text.data() + text.size() || !(mb > 0) || mb > 1e6) return std::nullopt;
    return mb;
}

std::string mbText(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / bytesPerMB);
    return buf;
}

// A bookmark's title as a file name: characters that file systems forbid
// replaced, blanks and dots trimmed where Windows drops them.
std::string titleName(const std::string& title) {
    std::string name = safeChars(title);
    // Dots and blanks at the end go in turn, so "Intro. ." leaves "Intro". A title with nothing
    // left becomes "bookmark".
    std::string_view kept = trimSpace(name);
    while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.remove_suffix(1);
    return kept.empty() ? "bookmark" : std::string(kept);
}

// "1" or "4-6".
std::string spanLabel(size_t from, size_t thru) {
    return from == thru ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(thru);
}

// Each group is resolved before anything is written, so one that selects no page fails the input
// with no part made. The plan and the labels grow in step, one entry per group, and the last loop
// pairs them by index.
outcome<> splitGroups(const convCtx& ctx, const splitInput& input, const splitForm& form, std::vector<std::string>& told,
                      std::vector<std::pair<std::string, std::string>>& parts) {
    const std::string& name = input.in.names[input.i];
    std::vector<splitPart> plan;
    std::vector<std::string> labels;
    for (size_t g = 0; g < form.groups.size(); ++g) {
        const std::string& group = form.groups[g].text;
        auto chosen = choosePages(form.groups[g].tokens, input.pages);
        if (!chosen) return fail(error::wrap("split of " + quote(name) + " failed: ", chosen.error()));
        // Both indexes are in the work name, as in "group0_1.pdf", so neither groups nor inputs
        // overwrite each other.
        splitPart part{{}, input.in.work->file("group" + std::to_string(input.i) + "_" + std::to_string(g) + ".pdf")};
        // Chosen pages count from 1 and the plan from 0, so page 3 is stored as 2. Values below 1
        // are passed over, since p - 1 would wrap in size_t.
        for (int64_t p : chosen->pages)
            if (p > 0) part.pages.push_back(static_cast<size_t>(p - 1));
        if (part.pages.empty())
            return fail("the page group " + quote(group) + " selects no page of " + quote(name) + ", which has " +
                        std::to_string(input.pages) + (input.pages == 1 ? " page" : " pages"));
        if (!chosen->pastEnd.empty()) told.push_back(pastEndNote(chosen->pastEnd, name, input.pages));
        plan.push_back(std::move(part));
        labels.push_back(listLabel(group));
    }
    if (auto ok = writeParts(ctx, input.in.paths[input.i], plan, input.lock); !ok)
        return fail(error::wrap("split of " + quote(name) + " failed: ", ok.error()));
    for (size_t k = 0; k < plan.size(); ++k)
        parts.emplace_back(plan[k].path, baseName(name) + " - pages " + labels[k] + ".pdf");
    return {};
}

outcome<> splitMarks(const convCtx& ctx, const splitInput& input, const splitForm& form, const std::string& sub,
                     std::vector<std::pair<std::string, std::string>>& parts) {
    const std::string& name = input.in.names[input.i];
    auto found = splitAtBookmarks(ctx, input.in.paths[input.i], sub, form.level, input.lock);
    if (!found) return fail(error::wrap("split of " + quote(name) + " failed: ", found.error()));
    // Refused here, as the input would otherwise get a folder with nothing in it.
    if (found->empty())
        return fail(quote(name) + (form.level == 1 ? " has no bookmarks to split at"
                                                   : " has no bookmarks at level " + std::to_string(form.level) +
                                                         " to split at"));
    // The loop must bind by reference, as the first part is known by its address. Only that part,
    // when untitled, is named by its pages, as in "a - page 1-3.pdf"; a later one without a title
    // gets "bookmark.pdf" from titleName.
    for (const auto& c : *found)
        parts.emplace_back(c.path, c.title.empty() && &c == &found->front()
                                       ? baseName(name) + " - page " + spanLabel(c.from, c.thru) + ".pdf"
                                       : titleName(c.title) + ".pdf");
    return {};
}

outcome<> splitSize(const convCtx& ctx, const splitInput& input, const splitForm& form, const std::string& sub,
                    std::vector<std::string>& told, std::vector<std::pair<std::string, std::string>>& parts) {
    const std::string& name = input.in.names[input.i];
    auto made = splitBySize(ctx, input.in.paths[input.i], sub, form.maxBytes, input.lock);
    if (!made) return fail(error::wrap("split of " + quote(name) + " failed: ", made.error()));
    for (const auto& p : *made) {
        parts.emplace_back(p.path, baseName(name) + " - page " + spanLabel(p.from, p.thru) + ".pdf");
        // A part over the limit doesn't fail the split: it is kept, and its size is told beside
        // the limit as typed.
        if (p.bytes > form.maxBytes)
            told.push_back("page " + std::to_string(p.from) + " of " + quote(name) + " is " +
                           mbText(static_cast<double>(p.bytes)) + " on its own, over the limit of " +
                           form.text + " MB: it makes a part by itself");
    }
    return {};
}

} // namespace

// Only spaces and commas change, so the text should be a list pageSelection has accepted;
// characters that file names forbid are not replaced here.
std::string listLabel(std::string_view text) {
    std::string label;
    for (char c : text)
        if (c != ' ') label += c == ',' ? '_' : c;
    return label;
}

outcome<splitForm> readSplitForm(const uploads& in) {
    splitForm form;
    const std::string mode = in.field("mode");
    using m = splitForm::mode;
    // Any other mode name, an empty one included, means every-N.
    form.how = mode == "range" ? m::extract : mode == "ranges" ? m::ranges : mode == "bookmarks" ? m::bookmarks
             : mode == "size" ? m::size : m::every;
    form.text = std::string(trimSpace(in.field(form.how == m::size ? "maxSize" : "pages")));
    switch (form.how) {
    // Returns without groups. The span isn't kept in the form; spanOf reads it from the uploads.
    case m::every:
        return form;
    case m::bookmarks:
        // Clamped before the cast, so a huge number can't overflow int: 0 becomes 1, and 5000
        // becomes 1000.
        form.level = static_cast<int>(std::clamp<int64_t>(parseInt(in.field("level")).value_or(1), 1, 1000));
        return form;
    case m::size: {
        auto mb = readMB(form.text);
        if (!mb) return fail("enter the largest size of a part in MB, e.g. 10");
        // A size of 2.5 gives 2621440 bytes.
        form.maxBytes = static_cast<uint64_t>(std::floor(*mb * bytesPerMB));
        return form;
    }
    case m::extract:
        if (form.text.empty()) return fail("enter the pages to extract, e.g. 1-3,5");
        break;
    case m::ranges:
        if (form.text.empty()) return fail("enter the page groups, one file each, e.g. 1-3;5;7-l");
        break;
    }
    // Extract reads one list; ranges one per ";".
    std::string_view rest = form.text;
    do {
        // In extract mode cut is npos, so the whole text is one list. In ranges mode "1-3;5" takes
        // two passes: cut 3 yields "1-3" and leaves "5", then npos yields "5" and ends the loop.
        const size_t cut = form.how == m::ranges ? rest.find(';') : std::string_view::npos;
        const std::string_view list = trimSpace(rest.substr(0, cut));
        auto tokens = pageSelection(list);
        if (!tokens || tokens->empty()) return fail("couldn't read page list " + quote(form.text));
        form.groups.push_back({std::string(list), std::move(*tokens)});
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        // Without this test a ";" at the end would go unnoticed, as the loop stops when nothing is
        // left: "1-3;" is refused.
        if (cut != std::string_view::npos && rest.empty()) return fail("couldn't read page list " + quote(form.text));
    } while (!rest.empty());
    // Each group makes one file, so the count is known before an input is split.
    if (form.groups.size() > resultFileLimit)
        return fail(std::to_string(form.groups.size()) + " page groups would make more files than one result may hold (limit " +
                    std::to_string(resultFileLimit) + ")");
    return form;
}

outcome<> saveParts(publisher& pub, const std::string& dir, const std::string& name,
                    std::vector<std::pair<std::string, std::string>> parts) {
    auto folder = pub.mkdir(dir, name + " - split");
    if (!folder) return fail(folder.error());
    std::set<std::string> taken;
    auto folded = [](std::string s) {
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values other than EOF.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (auto& [work, file] : parts) {
        std::string free = file;
        // The insert claims a name and reports a clash in one step. Only the key is folded: after
        // "Intro.pdf", "INTRO.pdf" clashes on "intro.pdf" and is numbered 2 in its own case. Each
        // try numbers the original name, so numbers don't pile up.
        for (int n = 2; !taken.insert(folded(free)).second; ++n) free = numberedName(file, n);
        // The bare name becomes a full path in the folder mkdir returned, as addAll is given no
        // folder.
        file = *folder + "/" + free;
    }
    return pub.addAll(parts);
}

outcome<> splitInFolder(const convCtx& ctx, const splitInput& input, const splitForm& form, publisher& pub,
                        const std::string& dir, std::vector<std::string>& told) {
    // The folder must exist before the bookmark and size splitters run, as they are told to write
    // into it.
    std::string sub = input.in.work->file("split" + std::to_string(input.i));
    if (auto ok = makeFolders(sub); !ok) return ok;
    std::vector<std::pair<std::string, std::string>> parts;
    // Size is the branch for whatever remains, so callers must keep extract and every-N away, as
    // handleSplit does.
    outcome<> made = form.how == splitForm::mode::ranges      ? splitGroups(ctx, input, form, told, parts)
                     : form.how == splitForm::mode::bookmarks ? splitMarks(ctx, input, form, sub, parts)
                                                              : splitSize(ctx, input, form, sub, told, parts);
    // Returning before saveParts means an input whose split failed gets no target folder.
    if (!made) return made;
    return saveParts(pub, dir, baseName(input.in.names[input.i]), std::move(parts));
}

} // namespace tarvelo
