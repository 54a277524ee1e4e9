#include "pdftools/recognise.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "base/text.h"

namespace tarvelo {

namespace {

using engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Engines not in use, each with the languages it was started in. An
// engine takes a while to start and tens of megabytes to hold, so as many
// are kept as threads read at once on a full machine, no more.
class engineShelf {
public:
    outcome<engine> take(const std::string& languages, tesseract::OcrEngineMode mode) {
        {
            std::lock_guard lock(mu_);
            auto it = std::find_if(idle_.begin(), idle_.end(),
                                   [&](const auto& e) { return e.first == languages; });
            if (it != idle_.end()) {
                engine e = std::move(it->second);
                idle_.erase(it);
                return e;
            }
        }
        auto e = std::make_unique<tesseract::TessBaseAPI>();
        if (e->Init(nullptr, languages.c_str(), mode) != 0)
            return fail("the recogniser couldn't start in " + languages);
        // Its messages would go to our standard error.
        e->SetVariable("debug_file", "/dev/null");
        return e;
    }

    void give(const std::string& languages, engine e) {
        e->Clear();
        std::lock_guard lock(mu_);
        if (idle_.size() >= std::max(1u, std::thread::hardware_concurrency())) idle_.erase(idle_.begin());
        idle_.emplace_back(languages, std::move(e));
    }

private:
    std::mutex mu_;
    std::vector<std::pair<std::string, engine>> idle_;  // the oldest first
};

engineShelf& shelf() {
    static engineShelf s;
    return s;
}

const std::string osd = "osd";

// How sure orientation detection must be before a page is turned: a page
// of three short lines is read at about 3.5, a full page far above.
constexpr float sureTurn = 2;

void show(tesseract::TessBaseAPI& api, const ocrImage& image) {
    api.SetImage(image.pixels, int(image.width), int(image.height), image.components,
                 int(image.width) * image.components);
    if (image.ppi > 0) api.SetSourceResolution(image.ppi);
}

std::vector<ocrWord> wordsOf(tesseract::TessBaseAPI& api) {
    std::vector<ocrWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return words;
    const auto level = tesseract::RIL_WORD;
    do {
        if (it->Empty(level)) continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(level));
        ocrWord w;
        int top, bottom, lineLeft, lineRight;
        if (!text || !*text.get() || !it->BoundingBox(level, &w.left, &top, &w.right, &bottom)) continue;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &lineLeft, &w.top, &lineRight, &w.bottom)) {
            w.top = top;
            w.bottom = bottom;
        }
        w.text = text.get();
        words.push_back(std::move(w));
    } while (it->Next(level));
    return words;
}

} // namespace

const std::vector<std::string>& ocrLanguages() {
    static const std::vector<std::string> installed = [] {
        // The page orientation data comes with every installation and is
        // quick to load; the engine lists what its data folder holds.
        tesseract::TessBaseAPI api;
        std::vector<std::string> found;
        if (api.Init(nullptr, osd.c_str(), tesseract::OEM_TESSERACT_ONLY) != 0) return found;
        api.GetAvailableLanguagesAsVector(&found);
        std::erase(found, osd);
        std::sort(found.begin(), found.end());
        return found;
    }();
    return installed;
}

outcome<std::string> installedLanguages(const std::string& languages) {
    if (languages.empty()) return std::string("eng");
    const auto& installed = ocrLanguages();
    for (size_t start = 0;;) {
        const size_t end = std::min(languages.find('+', start), languages.size());
        const std::string code = languages.substr(start, end - start);
        if (std::find(installed.begin(), installed.end(), code) == installed.end())
            return fail("the language " + quote(code) + " is not installed for text recognition");
        if (end == languages.size()) return languages;
        start = end + 1;
    }
}

std::optional<int> uprightTurn(const ocrImage& image) {
    // Orientation detection comes with the engine's older, non-neural mode.
    auto e = shelf().take(osd, tesseract::OEM_TESSERACT_ONLY);
    if (!e) return std::nullopt;
    show(**e, image);
    int degrees = 0;
    float confidence = 0, scriptConfidence = 0;
    const char* script = nullptr;
    bool found = (*e)->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    shelf().give(osd, std::move(*e));
    // The engine tells how far the picture is turned clockwise from upright.
    if (!found || confidence < sureTurn) return std::nullopt;
    return (360 - degrees) % 360;
}

outcome<std::vector<ocrWord>> recognise(const ocrImage& image, const std::string& languages) {
    auto e = shelf().take(languages, tesseract::OEM_LSTM_ONLY);
    if (!e) return fail(e.error());
    auto& api = **e;
    show(api, image);
    std::vector<ocrWord> words;
    if (api.Recognize(nullptr) == 0) words = wordsOf(api);
    shelf().give(languages, std::move(*e));
    return words;
}

} // namespace tarvelo
