/*
 * Runs outside PDF readers through the shell and turns what they print into values a test can
 * compare. Paths are quoted by shq before sh gets the command, and the result is judged by its
 * exit status, searched for a field or cut into words. pdfWords gives a list of words per page,
 * and linesOf takes one such page.
 */
#include "pdfcheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <regex>

// The status stays -1 when popen fails or when the command is ended by a signal, so neither can
// pass for an exit status of 0.
ran sh(const std::string& cmd) {
    ran r{"", -1};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string shq(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void expectSoundPDF(const std::string& path) {
    auto q = sh("qpdf --check " + shq(path) + " 2>&1");
    EXPECT_EQ(q.status, 0) << path << ": " << q.out;
    auto i = sh("pdfinfo " + shq(path) + " 2>&1");
    EXPECT_EQ(i.status, 0) << path << ": " << i.out;
}

std::string pdfInfo(const std::string& path, const std::string& field) {
    std::string out = sh("pdfinfo " + shq(path) + " 2>/dev/null").out;
    std::smatch m;
    // The field must start a line and goes into the pattern as it is, so regex characters in it
    // act as such.
    if (!std::regex_search(out, m, std::regex("(^|\n)" + field + ": *([^\n]*)"))) return "";
    return m[2];
}

std::string pdfText(const std::string& path) { return sh("pdftotext -enc UTF-8 " + shq(path) + " - 2>/dev/null").out; }

namespace {

std::string unescape(std::string s) {
    const std::pair<const char*, const char*> ents[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    // The ampersand is decoded last, so that an escaped ampersand followed by "lt;" doesn't turn
    // into a less-than sign.
    for (auto [from, to] : ents)
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
    return s;
}

} // namespace

std::vector<std::vector<word>> pdfWords(const std::string& path) {
    std::string html = sh("pdftotext -bbox -enc UTF-8 " + shq(path) + " - 2>/dev/null").out;
    std::vector<std::vector<word>> pages;
    static const std::regex tag(
        R"re(<page |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
        const auto& m = *it;
        // Words go to the latest page, so a page tag must come before them; a page without words
        // stays as an empty entry.
        if (m.str(0) == "<page ") {
            pages.emplace_back();
            continue;
        }
        pages.back().push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescape(m[5])});
    }
    return pages;
}

std::vector<std::vector<word>> linesOf(const std::vector<word>& page) {
    // Fonts differ in ascent and descent, so words of one line are matched
    // by their vertical centres, which lie far closer than the line pitch.
    std::vector<word> ws = page;
    auto centre = [](const word& w) { return (w.yMin + w.yMax) / 2; };
    std::sort(ws.begin(), ws.end(), [&](const word& a, const word& b) { return centre(a) < centre(b); });
    std::vector<std::vector<word>> lines;
    for (const word& w : ws) {
        // Measured from the line's first word, not the previous one: centres 100, 103 and 105 make
        // two lines, as 105 lies 5 past 100.
        if (lines.empty() || centre(w) - centre(lines.back().front()) > 4) lines.emplace_back();
        lines.back().push_back(w);
    }
    for (auto& l : lines)
        std::sort(l.begin(), l.end(), [](const word& a, const word& b) { return a.xMin < b.xMin; });
    return lines;
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

bool endsSoon(int pid) {
    auto alive = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string id, name, state;
        return stat >> id >> name >> state && state != "Z";
    };
    // Up to 50 waits of 20 ms, about a second in all. Once the process is gone its stat file can't
    // be read, which makes alive false.
    for (int i = 0; i < 50 && alive(); ++i) usleep(20000);
    return !alive();
}
