#include "pdftools/resources.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo {

namespace {

using nameSet = std::set<std::string>;

const char* const kinds[] = {"/Font", "/XObject", "/ExtGState", "/ColorSpace", "/Pattern", "/Shading", "/Properties"};

class nameWatcher : public QPDFObjectHandle::TokenFilter {
public:
    nameSet names;
    bool bad = false;
    void handleToken(const QPDFTokenizer::Token& t) override {
        if (t.getType() == QPDFTokenizer::tt_name)
            names.insert(QPDFObjectHandle::newName(t.getValue()).getName());
        else if (t.getType() == QPDFTokenizer::tt_bad)
            bad = true;
    }
};

// Passes content on to the tokenizer, and stops the decoding with an
// exception once more than contentLimit bytes have come through.
class contentCap : public Pipeline {
public:
    explicit contentCap(Pipeline* next) : Pipeline("content cap", next) {}
    void write(unsigned char const* data, size_t len) override {
        seen_ += len;
        if (seen_ > contentLimit) throw std::length_error("content longer than the limit");
        getNext()->write(data, len);
    }
    // Several streams flow into one tokenizer, which is finished once at the end.
    void finish() override {}

private:
    size_t seen_ = 0;
};

// Every name that a page's or a stream's content mentions; nothing when the
// content can't be decoded or is longer than contentLimit. A page's streams
// are tokenized as one, a line break between each two, as the library
// joins them. Counting every name, not just operands of the drawing
// operators, errs on keeping.
std::optional<nameSet> namesIn(QPDFObjectHandle owner) {
    nameWatcher w;
    Pl_Discard discard;
    Pl_QPDFTokenizer tokens("content names", &w, &discard);
    contentCap cap(&tokens);
    try {
        auto streams = owner.isStream() ? std::vector{owner} : QPDFPageObjectHelper(owner).getPageContents();
        for (size_t i = 0; i < streams.size(); ++i) {
            if (i > 0) cap.write(reinterpret_cast<unsigned char const*>("\n"), 1);
            if (!streams[i].pipeStreamData(&cap, 0, qpdf_dl_specialized, false, false)) return std::nullopt;
        }
        tokens.finish();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (w.bad) return std::nullopt;
    return std::move(w.names);
}

// dict[key], or null when dict is no dictionary (asking a non-dictionary for a
// key makes the library complain on the console).
QPDFObjectHandle entry(QPDFObjectHandle dict, const std::string& key) {
    return dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

std::map<std::string, QPDFObjectHandle> entries(QPDFObjectHandle dict) {
    return dict.isDictionary() ? dict.getDictAsMap() : std::map<std::string, QPDFObjectHandle>{};
}

bool hasOwnResources(QPDFObjectHandle stream) { return stream.getDict().getKey("/Resources").isDictionary(); }

bool isTilingPattern(QPDFObjectHandle p) {
    if (!p.isStream()) return false;
    auto type = p.getDict().getKey("/PatternType");
    return type.isInteger() && type.getIntValue() == 1;
}

// Content streams that draw with the resources of whoever uses them: form
// XObjects and tiling patterns without resources of their own, and the
// glyph procedures of Type 3 fonts without resources.
std::vector<QPDFObjectHandle> borrowers(QPDFObjectHandle res, const std::string& name) {
    std::vector<QPDFObjectHandle> out;
    auto xobj = entry(res.getKey("/XObject"), name);
    if (xobj.isStream() && xobj.isFormXObject() && !hasOwnResources(xobj)) out.push_back(xobj);
    auto pattern = entry(res.getKey("/Pattern"), name);
    if (isTilingPattern(pattern) && !hasOwnResources(pattern)) out.push_back(pattern);
    auto font = entry(res.getKey("/Font"), name);
    if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3") &&
        !font.getKey("/Resources").isDictionary() && font.getKey("/CharProcs").isDictionary())
        for (auto& [glyph, proc] : entries(font.getKey("/CharProcs")))
            if (proc.isStream()) out.push_back(proc);
    return out;
}

class cutter {
public:
    explicit cutter(QPDF& doc) : doc_(doc) {}

    // Cuts the resources of a page, form XObject or tiling pattern.
    void cut(QPDFObjectHandle owner) {
        bool page = !owner.isStream();
        if (!page && !done_.insert(owner.getObjGen()).second) return;
        auto res = page ? QPDFPageObjectHelper(owner).getAttribute("/Resources", false)
                        : owner.getDict().getKey("/Resources");
        if (!res.isDictionary()) return;
        auto used = page ? namesIn(owner) : namesOf(owner);
        if (!used || !widen(res, *used)) return;

        auto copy = res.shallowCopy();
        bool changed = false;
        for (const char* kind : kinds) {
            auto dict = res.getKey(kind);
            if (!dict.isDictionary()) continue;
            auto kept = QPDFObjectHandle::newDictionary();
            bool dropped = false;
            for (auto& [name, value] : dict.getDictAsMap()) {
                if (used->count(name))
                    kept.replaceKey(name, value);
                else
                    dropped = true;
            }
            if (!dropped) continue;
            changed = true;
            if (kept.getKeys().empty())
                copy.removeKey(kind);
            else
                copy.replaceKey(kind, kept);
        }
        for (auto& [name, xobj] : entries(copy.getKey("/XObject")))
            if (xobj.isStream() && xobj.isFormXObject() && hasOwnResources(xobj)) cut(xobj);
        for (auto& [name, pattern] : entries(copy.getKey("/Pattern")))
            if (isTilingPattern(pattern) && hasOwnResources(pattern)) cut(pattern);
        if (!changed) return;

        auto& shared = interned_[copy.unparse()];
        if (!shared.isInitialized()) shared = doc_.makeIndirectObject(copy);
        (page ? owner : owner.getDict()).replaceKey("/Resources", shared);
    }

private:
    // namesIn of a stream, read once: a form or a glyph procedure is
    // often drawn by many pages.
    const std::optional<nameSet>& namesOf(QPDFObjectHandle stream) {
        auto [at, fresh] = streamNames_.try_emplace(stream.getObjGen());
        if (fresh) at->second = namesIn(stream);
        return at->second;
    }

    // Adds the names of the streams that borrow these resources; false when
    // one of them can't be read, so nothing may be cut.
    bool widen(QPDFObjectHandle res, nameSet& used) {
        std::set<QPDFObjGen> seen;
        std::vector<std::string> todo(used.begin(), used.end());
        while (!todo.empty()) {
            auto name = todo.back();
            todo.pop_back();
            for (auto& stream : borrowers(res, name)) {
                if (!seen.insert(stream.getObjGen()).second) continue;
                const auto& more = namesOf(stream);
                if (!more) return false;
                for (auto& n : *more)
                    if (used.insert(n).second) todo.push_back(n);
            }
        }
        return true;
    }

    QPDF& doc_;
    std::set<QPDFObjGen> done_;
    std::map<QPDFObjGen, std::optional<nameSet>> streamNames_;
    std::map<std::string, QPDFObjectHandle> interned_;
};

} // namespace

void cutResources(QPDF& doc, const std::vector<QPDFObjectHandle>& pages) {
    cutter c(doc);
    for (auto page : pages) c.cut(page);
}

std::vector<QPDFObjectHandle> pagesSharingResources(const std::vector<QPDFObjectHandle>& pages) {
    // The objects each page's resources reach directly; a dictionary the
    // page inherits counts as shared outright, being its parent's.
    std::vector<std::set<QPDFObjGen>> reach(pages.size());
    std::vector<bool> inherited(pages.size(), false);
    std::map<QPDFObjGen, int> users;
    for (size_t i = 0; i < pages.size(); ++i) {
        auto page = pages[i];
        auto res = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
        if (!res.isDictionary()) continue;
        inherited[i] = !page.getKey("/Resources").isDictionary();
        if (res.isIndirect()) reach[i].insert(res.getObjGen());
        for (const char* kind : kinds)
            if (auto dict = res.getKey(kind); dict.isIndirect()) reach[i].insert(dict.getObjGen());
        for (const auto& og : reach[i]) ++users[og];
    }
    std::vector<QPDFObjectHandle> out;
    if (pages.size() < 2) return out;
    for (size_t i = 0; i < pages.size(); ++i)
        if (inherited[i] || std::ranges::any_of(reach[i], [&](const QPDFObjGen& og) { return users[og] > 1; }))
            out.push_back(pages[i]);
    return out;
}

} // namespace tarvelo
