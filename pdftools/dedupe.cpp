#include "pdftools/dedupe.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "pdftools/streamdata.h"

namespace tarvelo {

namespace {

// Dictionaries that only describe how to draw something and are safe to
// share; pages, annotations, fields and outline items have an identity of
// their own and are never merged.
bool shareableDict(QPDFObjectHandle d) {
    static const std::set<std::string> types = {"/Font",    "/FontDescriptor", "/Encoding", "/ExtGState",
                                                "/Pattern", "/Halftone",       "/Mask",     "/Group"};
    auto type = d.getKey("/Type");
    if (type.isName()) return types.count(type.getName()) > 0;
    return d.hasKey("/ShadingType") || d.hasKey("/FunctionType") ||
           (d.hasKey("/Registry") && d.hasKey("/Ordering") && d.hasKey("/Supplement"));
}

class deduper {
public:
    explicit deduper(QPDF& doc) : doc_(doc) {}

    outcome<> run(const convCtx& ctx) {
        std::vector<QPDFObjectHandle> candidates;
        for (auto& h : doc_.getAllObjects())
            if (h.isStream() || h.isArray() || (h.isDictionary() && shareableDict(h))) candidates.push_back(h);
        // Each round can make containers equal whose parts were merged in
        // the round before; a few rounds reach fonts over their descriptors.
        for (int round = 0; round < 8; ++round) {
            std::map<std::string, std::vector<QPDFObjGen>> kept;
            bool merged = false;
            for (auto& h : candidates) {
                if (auto c = ctx.check(); !c) return c;
                auto og = h.getObjGen();
                if (same_.count(og)) continue;
                auto key = keyOf(h);
                if (key.empty()) continue;
                auto& alike = kept[key];
                auto twin = std::find_if(alike.begin(), alike.end(),
                                         [&](QPDFObjGen k) { return sameData(h, doc_.getObject(k)); });
                if (twin == alike.end()) {
                    alike.push_back(og);
                    continue;
                }
                same_[og] = *twin;
                merged = true;
            }
            if (!merged) break;
        }
        if (same_.empty()) return {};
        for (auto& h : doc_.getAllObjects()) repoint(h);
        repoint(doc_.getTrailer());
        return {};
    }

private:
    QPDFObjGen root(QPDFObjGen og) const {
        for (auto it = same_.find(og); it != same_.end(); it = same_.find(og)) og = it->second;
        return og;
    }

    void canon(QPDFObjectHandle h, bool top, std::string& out) {
        if (!top && h.isIndirect()) {
            auto og = root(h.getObjGen());
            out += "R" + std::to_string(og.getObj()) + "." + std::to_string(og.getGen()) + ";";
            return;
        }
        auto text = [&out](char tag, const std::string& s) {
            out += tag + std::to_string(s.size()) + ":" + s;
        };
        if (h.isNull()) out += "n";
        else if (h.isBool()) out += h.getBoolValue() ? "t" : "f";
        else if (h.isInteger()) text('i', std::to_string(h.getIntValue()));
        else if (h.isReal()) text('r', h.getRealValue());
        else if (h.isName()) text('/', h.getName());
        else if (h.isString()) text('s', h.getStringValue());
        else if (h.isArray()) {
            out += "[";
            for (auto& item : h.getArrayAsVector()) canon(item, false, out);
            out += "]";
        } else if (h.isDictionary()) {
            out += "<";
            for (auto& [k, v] : h.getDictAsMap()) {
                if (top && stream_ && k == "/Length") continue;
                text('k', k);
                canon(v, false, out);
            }
            out += ">";
        } else {
            out += "?" + h.unparse();
        }
    }

    // The identity of an object for comparison, without a stream's data;
    // "" when it can't be read. A stream's stated Length stands in for the
    // size of its data: streams of different lengths are not compared, and
    // a wrong Length can at worst keep two equal streams apart.
    std::string keyOf(QPDFObjectHandle h) {
        std::string out;
        try {
            stream_ = h.isStream();
            if (stream_) {
                auto length = h.getDict().getKey("/Length");
                out = "S" + (length.isInteger() ? std::to_string(length.getIntValue()) : "?") + ";";
                canon(h.getDict(), true, out);
            } else {
                canon(h, true, out);
            }
        } catch (const std::exception&) {
            return "";
        }
        return out;
    }

    std::string fingerprint(QPDFObjectHandle stream) {
        auto& fp = prints_[stream.getObjGen()];
        if (fp.empty()) {
            readStored(stream, data_);
            std::string_view bytes(reinterpret_cast<const char*>(data_.data()), data_.size());
            fp = std::to_string(bytes.size()) + "." + std::to_string(std::hash<std::string_view>{}(bytes)) + ";";
        }
        return fp;
    }

    // Objects of the same key are the same when they aren't streams; streams
    // are when their data is: their fingerprints, read only for streams
    // that share a key, then every byte.
    bool sameData(QPDFObjectHandle a, QPDFObjectHandle b) {
        if (!a.isStream()) return true;
        try {
            return fingerprint(a) == fingerprint(b) && storedBytes(a) == storedBytes(b);
        } catch (const std::exception&) {
            return false;
        }
    }

    // Points references inside h at the kept objects.
    void repoint(QPDFObjectHandle h) {
        auto swap = [this](QPDFObjectHandle item, const std::function<void(QPDFObjectHandle)>& set) {
            if (item.isIndirect()) {
                auto og = root(item.getObjGen());
                if (og != item.getObjGen()) set(doc_.getObject(og));
            } else if (item.isArray() || item.isDictionary()) {
                repoint(item);
            }
        };
        if (h.isStream()) {
            repoint(h.getDict());
        } else if (h.isArray()) {
            int n = h.getArrayNItems();
            for (int i = 0; i < n; ++i) swap(h.getArrayItem(i), [&](QPDFObjectHandle v) { h.setArrayItem(i, v); });
        } else if (h.isDictionary()) {
            for (auto& [k, v] : h.getDictAsMap()) swap(v, [&](QPDFObjectHandle nv) { h.replaceKey(k, nv); });
        }
    }

    QPDF& doc_;
    bool stream_ = false;
    std::map<QPDFObjGen, QPDFObjGen> same_;
    std::map<QPDFObjGen, std::string> prints_;
    std::basic_string<unsigned char> data_;  // the stream being fingerprinted
};

} // namespace

outcome<> shareDuplicates(QPDF& doc, const convCtx& ctx) { return deduper(doc).run(ctx); }

} // namespace tarvelo
