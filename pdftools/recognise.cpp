#include "pdftools/recognise.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvelo {

namespace {

using engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Engines not in use, each with the languages it was started in. An
// engine takes a while to start and tens of megabytes to hold, so as many
// are kept as threads read at once on a full machine, no more.
class engineShelf {
public:
    outcome<engine> take(const std::string& languages) {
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
        if (e->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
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
        if (api.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) return found;
        api.GetAvailableLanguagesAsVector(&found);
        std::erase(found, "osd");
        std::sort(found.begin(), found.end());
        return found;
    }();
    return installed;
}

outcome<std::vector<ocrWord>> recognise(const ocrImage& image, const std::string& languages) {
    auto e = shelf().take(languages);
    if (!e) return fail(e.error());
    auto& api = **e;
    api.SetImage(image.pixels, int(image.width), int(image.height), image.components,
                 int(image.width) * image.components);
    if (image.ppi > 0) api.SetSourceResolution(image.ppi);
    std::vector<ocrWord> words;
    if (api.Recognize(nullptr) == 0) words = wordsOf(api);
    shelf().give(languages, std::move(*e));
    return words;
}

} // namespace tarvelo
