/*
 * Posts hand-built multipart forms to saveUploads and compares what it stored, or its error, as
 * JSON. A test lists its parts, form() encodes them, and post() sends the body through report()
 * and answer() and parses the response. The work folder lasts no longer than the result of
 * saveUploads, so report() reads the stored files back before it returns. One test covers naming
 * and content, the other limits, broken forms and clean-up.
 */
#include <gtest/gtest.h>

#include "base/platform.h"
#include "fixture.h"
#include "requests.h"
#include "server/intake.h"
#include "server/reply.h"

using namespace tarvelo;

namespace {

// What saveUploads stored: the stored file names, upload names, fields and
// each stored file's content, and the uploads of other fields.
outcome<reply> report(const request& r) {
    auto in = saveUploads(r);
    if (!in) return in.error();
    const std::string& work = in->work->path();
    reply j;
    for (size_t i = 0; i < in->paths.size(); ++i) {
        // rfind with position 0 is a test for a prefix; the substr below relies on it to cut off
        // the folder and the slash.
        EXPECT_EQ(in->paths[i].rfind(work + "/", 0), 0u);
        j["stored"].push_back(in->paths[i].substr(work.size() + 1));
        j["names"].push_back(in->names[i]);
        j["contents"].push_back(readAll(in->paths[i]));
    }
    for (const auto& [k, v] : in->fields) j["fields"].push_back(k + "=" + v);
    for (const auto& o : in->others)
        j["others"].push_back(o.field + ":" + o.name + ":" + o.path.substr(work.size() + 1) + ":" + readAll(o.path));
    return j;
}

// saveUploads's report on body, or its error.
nlohmann::json post(const std::string& body, const std::string& type = "multipart/form-data; boundary=B") {
    response w;
    answer(w, report(makeRequest("POST", "/save", {{"Content-Type", type}}, body)));
    // Failures arrive as JSON too, with the message under "error", so the tests index the result
    // in either case.
    return nlohmann::json::parse(w.body());
}

struct part {
    std::string name, filename, data;
};

std::string form(const std::vector<part>& parts) {
    std::string b;
    for (const auto& p : parts) {
        b += "--B\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        // A part without a filename is a plain field, which is how form() tells values from
        // uploads.
        if (!p.filename.empty()) b += "; filename=\"" + p.filename + "\"";
        // This last line break belongs to the next delimiter, not to the data.
        b += "\r\n\r\n" + p.data + "\r\n";
    }
    return b + "--B--\r\n";
}

} // namespace

TEST(SaveUploads, StoresNumberedFilesAndRelaxesOnlyPDFNames) {
    // Uploads of other fields are stored apart, as they came.
    auto j = post(form({
        {"files", "a.PDF", "%PDF-1.4 a"},
        {"outDir", "", "/some/where"},
        {"files", "b.jpg", "%PDF-1.4 b"},
        {"files", "c", "%PDF-1.4 c"},
        {"files", "C:\\x\\..\\scan.pdf.txt", "%PDF-1.4 d"},
        {"files", "../../a.PDF", "%PDF-1.5 e"},
        {"stamp", "mark.PNG", "%PDF-1.4 x"},
        {"files", "Ärger.ÄPDF", ""},
    }));
    // Numbers count the uploads of "files" alone, so the field and the stamp leave no gap. The
    // extension is what follows the last dot, in lower case beyond ASCII too.
    EXPECT_EQ(j["stored"], nlohmann::json({"000.pdf", "001.jpg", "002", "003.txt", "004.pdf", "005.äpdf"}));
    EXPECT_EQ(j["names"], nlohmann::json({"a.PDF", "b.jpg", "c", "scan.pdf.txt", "a.PDF", "Ärger.ÄPDF"}));
    // The version in the header becomes 1.7 only where the name ends in .pdf; the other files keep
    // their bytes, though they begin like a PDF.
    EXPECT_EQ(j["contents"],
              nlohmann::json({"%PDF-1.7 a", "%PDF-1.4 b", "%PDF-1.4 c", "%PDF-1.4 d", "%PDF-1.7 e", ""}));
    EXPECT_EQ(j["fields"], nlohmann::json({"outDir=/some/where"}));
    EXPECT_EQ(j["others"], nlohmann::json({"stamp:mark.PNG:other-000.png:%PDF-1.4 x"}));
}

TEST(SaveUploads, FailuresRemoveTheWorkFolder) {
    scratch tmp;
    // Read before TMPDIR changes, since the variable holds for the whole process and must be put
    // back for later tests.
    std::string before = tempDir();
    ::setenv("TMPDIR", tmp.dir.path().c_str(), 1);
    std::vector<part> many(1001, part{"f", "", "v"});
    // With the file added below this makes exactly 1000 parts, the most that passes; the 1001
    // above are refused.
    std::vector<part> thousand(999, part{"f", "", "v"});
    thousand.push_back({"files", "x.bin", "1"});
    // The big value is 10 MiB and one byte long. The last body stops without a closing delimiter,
    // as an upload cut short would.
    const std::pair<std::string, std::string> cases[] = {
        {form({{"outDir", "", "/tmp"}}), "no files received"},
        {form({{"files", "", "just a value"}}), "no files received"},
        {form(many), "multipart: message too large"},
        {form({{"big", "", std::string(10 << 20, 'v') + "!"}}), "multipart: message too large"},
        {"--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"cut.pdf\"\r\n\r\n%PDF-1.4",
         "the upload form is incomplete or malformed"},
    };
    for (const auto& [body, want] : cases) {
        auto j = post(body);
        EXPECT_EQ(j["error"], want);
    }
    EXPECT_EQ(post(form(thousand))["stored"], nlohmann::json({"000.bin"}));
    EXPECT_EQ(post("{}", "application/json")["error"], "request Content-Type isn't multipart/form-data");
    ::setenv("TMPDIR", before.c_str(), 1);
    // Covers the successful post as well, whose folder must go once its report is made.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.dir.path()));
}
