#include "pdftools/pages.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

#include "base/text.h"

namespace tarvelo {

namespace {

// One token, taken apart: an optional deselection mark, then a body whose
// numbers stay text until a page count is known.
struct token {
    bool off = false;
    enum { even, odd, span } kind = span;
    // span: from and thru; "l" stands for the last page, an empty side for
    // "from the first" or "to the last", fromLess/thruLess for "l-N".
    std::string from, thru, fromLess, thruLess;
    bool fromLast = false, thruLast = false, open = false;
};

// N or l or l-N at the front of s; the rest is left in s.
bool endpoint(std::string_view& s, std::string& number, bool& last, std::string& less) {
    if (!s.empty() && s[0] == 'l') {
        last = true;
        s.remove_prefix(1);
        if (s.size() > 1 && s[0] == '-' && s[1] >= '0' && s[1] <= '9') {
            s.remove_prefix(1);
            size_t n = 0;
            while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
            less = s.substr(0, n);
            s.remove_prefix(n);
        }
        return true;
    }
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 0) return false;
    number = s.substr(0, n);
    s.remove_prefix(n);
    return true;
}

std::optional<token> parse(std::string_view s) {
    token t;
    if (s == "even" || s == "odd") {
        t.kind = s == "even" ? token::even : token::odd;
        return t;
    }
    if (!s.empty() && (s[0] == '!' || s[0] == 'n')) {
        t.off = true;
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    if (s[0] == '-') {
        // -N, -l, -l-N
        s.remove_prefix(1);
        if (!endpoint(s, t.thru, t.thruLast, t.thruLess) || !s.empty()) return std::nullopt;
        t.from = "1";
        return t;
    }
    if (!endpoint(s, t.from, t.fromLast, t.fromLess)) return std::nullopt;
    if (s.empty()) {
        // N, l, l-N: one page
        t.thru = t.from, t.thruLast = t.fromLast, t.thruLess = t.fromLess;
        return t;
    }
    if (s[0] != '-') return std::nullopt;
    s.remove_prefix(1);
    if (s.empty()) {
        // N-, l-N-
        if (t.fromLast && t.fromLess.empty()) return std::nullopt;
        t.open = true;
        return t;
    }
    // N-M, N-l, N-l-M; "l" alone can't start a range
    if (t.fromLast) return std::nullopt;
    if (!endpoint(s, t.thru, t.thruLast, t.thruLess) || !s.empty()) return std::nullopt;
    return t;
}

std::optional<int64_t> number(const std::string& s) {
    int64_t v = 0;
    for (char c : s) {
        int d = c - '0';
        if (v > (INT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Pages past the last one, as disjoint runs keyed by their first page;
// a list may name billions of them, so they are never counted one by one.
class pageRuns {
public:
    // Marks from..thru selected (on) or not.
    void mark(int64_t from, int64_t thru, bool on) {
        // Runs that touch from..thru: the one before when it reaches in
        // (or, when adding, ends just before), then those starting inside.
        auto it = runs_.upper_bound(from);
        if (it != runs_.begin() && std::prev(it)->second >= from - (on ? 1 : 0)) --it;
        int64_t lo = from, hi = thru;
        while (it != runs_.end() && it->first - (on ? 1 : 0) <= thru) {
            auto [f, t] = *it;
            it = runs_.erase(it);
            if (on) {
                lo = std::min(lo, f), hi = std::max(hi, t);
                continue;
            }
            if (f < from) runs_[f] = from - 1;
            if (t > thru) runs_[thru + 1] = t;
        }
        if (on) runs_[lo] = hi;
    }

    std::vector<pageRun> list() const {
        std::vector<pageRun> out;
        for (auto [f, t] : runs_) out.push_back({f, t});
        return out;
    }

private:
    std::map<int64_t, int64_t> runs_;
};

} // namespace

outcome<std::vector<std::string>> pageSelection(std::string_view text) {
    std::string joined;
    for (size_t i = 0; i < text.size();) {
        size_t start = i;
        if (!isSpace(nextRune(text, i))) joined.append(text.substr(start, i - start));
    }
    std::vector<std::string> tokens;
    if (joined.empty()) return tokens;
    size_t start = 0;
    for (;;) {
        size_t comma = joined.find(',', start);
        std::string piece = joined.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!parse(piece)) return fail("invalid page selection " + quote(piece));
        tokens.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return tokens;
}

outcome<pageChoice> choosePages(const std::vector<std::string>& tokens, int64_t count) {
    std::vector<char> marked(static_cast<size_t>(std::max<int64_t>(count, 0)) + 1, 0);
    pageRuns past;
    for (const auto& text : tokens) {
        auto t = parse(text);
        if (!t) return fail("invalid page selection " + quote(text));
        int64_t lo = 1, hi = count, step = 1;
        if (t->kind != token::span) {
            lo = t->kind == token::even ? 2 : 1;
            step = 2;
        } else {
            // Resolves one side: a number, the last page, or the last page less N.
            auto side = [&](const std::string& n, bool last, const std::string& less) -> std::optional<int64_t> {
                if (!last) return number(n);
                if (less.empty()) return count;
                auto m = number(less);
                if (!m) return std::nullopt;
                return count - *m;
            };
            auto from = side(t->from, t->fromLast, t->fromLess);
            auto thru = t->open ? std::optional<int64_t>(count) : side(t->thru, t->thruLast, t->thruLess);
            if (!from || !thru) return fail("page number out of range in " + quote(text));
            lo = *from;
            hi = std::min(*thru, count);
            // Only a number typed as the end of a span can lie past the
            // last page; "l" and an open end never do.
            if (!t->open && !t->thruLast && *thru > count && lo <= *thru)
                past.mark(std::max(lo, count + 1), *thru, !t->off);
            // "l-N" and "l-N-" name a page that must exist; a bare "-..."
            // starts at page 1 whatever follows.
            if (t->fromLast && lo < 1) continue;
            if (lo > count) continue;
        }
        for (int64_t p = lo; p <= hi; p += step) marked[static_cast<size_t>(p)] = !t->off;
    }
    pageChoice choice;
    for (size_t p = 0; p < marked.size(); ++p)
        if (marked[p]) choice.pages.push_back(static_cast<int64_t>(p));
    choice.pastEnd = past.list();
    return choice;
}

outcome<std::vector<int64_t>> selectPages(const std::vector<std::string>& tokens, int64_t count) {
    auto choice = choosePages(tokens, count);
    if (!choice) return fail(choice.error());
    return std::move(choice->pages);
}

std::string runLabel(pageRun r) {
    return r.from == r.thru ? std::to_string(r.from) : std::to_string(r.from) + "-" + std::to_string(r.thru);
}

std::string pastEndNote(const std::vector<pageRun>& pastEnd, std::string_view name, int64_t count) {
    const bool one = pastEnd.size() == 1 && pastEnd[0].from == pastEnd[0].thru;
    std::string s = one ? "page " : "pages ";
    for (size_t i = 0; i < pastEnd.size(); ++i) {
        if (i > 0) s += i + 1 == pastEnd.size() ? " and " : ", ";
        s += runLabel(pastEnd[i]);
    }
    s += one ? " is" : " are";
    return s + " past the end of " + quote(name) + ", which has " + std::to_string(count) +
           (count == 1 ? " page" : " pages");
}

} // namespace tarvelo
