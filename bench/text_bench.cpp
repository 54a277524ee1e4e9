// Times decoding, and shaping plus reordering, of a 10 MB mixed
// Arabic/Persian/Hebrew/Latin text against iconv and fribidi on the same
// input. One JSON line per case (CPU times, bytes, the goal in MB/s) for bench/text.
#include "base/text.h"
#include "textpdf/bidi.h"
#include "textpdf/decode.h"
#include "textpdf/shape.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

using namespace tarvelo;

namespace {

constexpr size_t target = 10 << 20;

// CPU time rather than wall time, so that other work on a shared machine
// does not count.
double cpuNow() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The best of three runs; prepare's own time is not counted.
double cpuSeconds(const std::function<void()>& run, const std::function<void()>& prepare = [] {}) {
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        prepare();
        double t0 = cpuNow();
        run();
        best = std::min(best, cpuNow() - t0);
    }
    return best;
}

double childSeconds() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double commandSeconds(const std::string& cmd) {
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        double t0 = childSeconds();
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        best = std::min(best, childSeconds() - t0);
    }
    return best;
}

// Paragraphs of 8 to 14 words, each mostly in one script with words of the
// others, numbers and brackets mixed in.
std::string mixedText() {
    const std::vector<std::vector<std::string>> words = {
        {"\u0627\u0644\u0633\u0651\u064E\u0644\u0627\u0645\u064F", "\u0639\u0644\u064A\u0643\u0645",
         "\u0645\u0631\u062D\u0628\u0627", "\u0644\u0623\u0646", "\u0627\u0644\u0644\u063A\u0629",
         "\u0628\u0650\u0633\u0652\u0645\u0650", "\u06A9\u062A\u0627\u0628", "\u067E\u0627\u0631\u0633\u06CC",
         "\u06AF\u0686", "\u0698\u0627\u0644\u0647", "\u0628\u0640\u0640\u0628"},
        {"\u05E9\u05DC\u05D5\u05DD", "\u05E2\u05D5\u05DC\u05DD", "\u05D4\u05E7\u05D5\u05D1\u05E5",
         "\u05E0\u05E9\u05DE\u05E8", "\u05E1\u05E4\u05E8", "\u05EA\u05D5\u05D3\u05D4"},
        {"invoice", "total", "report", "version", "page", "Tarvelo", "draft"},
        {"12:30", "1,250.00", "2024", "3/4", "(42)", "[x]", "\u00ABok\u00BB", "-", "\u0661\u0662"},
    };
    std::mt19937 gen;
    std::string out;
    out.reserve(target + 256);
    while (out.size() < target) {
        size_t main = gen() % 3;
        for (int w = 8 + gen() % 7; w > 0; --w) {
            size_t script = gen() % 4 == 0 ? gen() % 4 : main;
            const auto& list = words[script];
            out += list[gen() % list.size()];
            out += w > 1 ? " " : ".\n";
        }
    }
    return out;
}

std::string utf16le(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char32_t c : toRunes(text)) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

std::string windows1252() {
    const std::string words[] = {"caf\xE9", "\x93quoted\x94", "na\xEFve", "price \x80 12", "\x96", "r\xE9sum\xE9", "plain"};
    std::mt19937 gen;
    std::string out;
    out.reserve(target + 64);
    while (out.size() < target) out += words[gen() % std::size(words)] + (gen() % 10 ? " " : "\r\n");
    return out;
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One JSON line per case, for bench/text to report: names and numbers only,
// nothing that needs escaping.
void report(const char* name, const char* peerName, double peer, double ours, size_t bytes, int goal) {
    std::printf("{\"case\": \"%s\", \"peer\": \"%s\", \"peerCpu\": %.6f, \"oursCpu\": %.6f, \"bytes\": %zu, "
                "\"goal\": %d}\n",
                name, peerName, peer, ours, bytes, goal);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: text_bench WORKDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string mixed = mixedText(), wide = utf16le(mixed), latin = windows1252();
    write(dir + "/mixed.txt", mixed);
    write(dir + "/mixed16.txt", wide);
    write(dir + "/latin.txt", latin);

    size_t sink = 0;
    auto decodeCase = [&](const char* name, const std::string& bytes, const std::string& file, const char* charset) {
        // The file's bytes are handed over as the handler hands them over.
        std::string copy;
        double ours = cpuSeconds([&] { sink += normalizeText(decodeText(std::move(copy)).text).size(); },
                                 [&] { copy = bytes; });
        double peer = commandSeconds("iconv -f " + std::string(charset) + " -t UTF-8 " + dir + "/" + file + " >/dev/null");
        report(name, "iconv", peer, ours, bytes.size(), 50);
    };
    decodeCase("decode+normalise UTF-8", mixed, "mixed.txt", "UTF-8");
    decodeCase("decode+normalise UTF-16", wide, "mixed16.txt", "UTF-16");
    decodeCase("decode+normalise 1252", latin, "latin.txt", "WINDOWS-1252");

    double ours = cpuSeconds([&] {
        size_t start = 0;
        while (start < mixed.size()) {
            size_t end = mixed.find('\n', start);
            std::u32string p = toRunes(std::string_view(mixed).substr(start, end - start));
            sink += toUTF8(visualOrder(shapeArabic(p), paragraphRTL(p))).size();
            start = end + 1;
        }
    });
    double peer = commandSeconds("fribidi --nopad --nobreak " + dir + "/mixed.txt >/dev/null");
    report("shape and reorder", "fribidi", peer, ours, mixed.size(), 20);
    return sink == 0;
}
