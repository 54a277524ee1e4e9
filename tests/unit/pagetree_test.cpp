#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "base/limits.h"
#include "fixture.h"
#include "pdftools/pagetree.h"
#include "pdftools/pdfio.h"
#include "pdftools/prepare.h"

using namespace tarvelo;

namespace {

// A PDF of a catalog (1 0 R, its page tree root 2 0 R) and the given
// objects from 2 0 R on, without a cross-reference table: the library's
// recovery finds the objects, so a crafted tree takes a few lines.
std::string rawPDF(const std::vector<std::string>& objects) {
    std::string s = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    for (size_t i = 0; i < objects.size(); ++i) s += std::to_string(i + 2) + " 0 obj " + objects[i] + " endobj\n";
    return s + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

std::string times(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string node(const std::string& kids, size_t count = 1) {
    return "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
}

const std::string page = "<< /Type /Page /MediaBox [0 0 200 200] >>";

// The root 2 0 R and levels nodes below it, each the only kid of the one
// above, then a page.
std::vector<std::string> chain(size_t levels) {
    std::vector<std::string> objs;
    for (size_t i = 0; i <= levels; ++i) objs.push_back(node(std::to_string(i + 3) + " 0 R"));
    objs.push_back(page);
    return objs;
}

} // namespace

TEST(PagesInTree, CountsAsTheLibraryDoesAndRefusesCraftedTrees) {
    const size_t limit = 100;
    const std::string deep = "its page tree is nested more than " + std::to_string(pageTreeDepthLimit) + " levels deep";
    const struct {
        const char* name;
        std::vector<std::string> objects;
        int64_t pages;        // -1 when refused
        std::string why;      // the refusal
        bool tooMany = false;
    } cases[] = {
        {"flat", {node("3 0 R 4 0 R", 2), page, page}, 2, ""},
        {"empty", {node("", 0)}, 0, ""},
        {"one page repeated up to the limit", {node(times("3 0 R ", limit)), page}, limit, ""},
        {"a direct page", {node("<< /Type /Page >> 3 0 R"), page}, 2, ""},
        {"a million claimed", {node("3 0 R", 1000000), page}, 1, ""},
        {"nested", {node("3 0 R 4 0 R"), node("5 0 R 5 0 R"), page, page}, 3, ""},
        {"one page repeated past the limit", {node(times("3 0 R ", limit + 1)), page}, -1,
         "more than " + std::to_string(limit) + " pages", true},
        {"repeated branches past the limit",
         {node("3 0 R 3 0 R"), node("4 0 R 4 0 R"), node(times("5 0 R ", 30)), page}, -1,
         "its page tree loops or repeats a branch"},
        {"a loop", {node("3 0 R"), node("2 0 R")}, -1, "its page tree loops or repeats a branch"},
        {"a loop below", {node("3 0 R"), node("4 0 R 3 0 R"), page}, -1, "its page tree loops or repeats a branch"},
        {"as deep as allowed", chain(pageTreeDepthLimit - 1), 1, ""},
        {"too deep", chain(pageTreeDepthLimit), -1, deep},
        {"far too deep", chain(20000), -1, deep},
        {"a page nested deeper than the parser goes",
         {node("3 0 R 4 0 R", 2), page, "<< /Type /Page /Deep " + times("[", 100000) + times("]", 100000) + " >>"}, -1,
         "page 2 can't be read"},
        {"a missing page", {node("3 0 R 9 0 R", 2), page}, -1, "page 2 can't be read"},
    };
    for (const auto& c : cases) {
        scratch s;
        auto pdf = openPDF(s.write("in.pdf", rawPDF(c.objects)));
        ASSERT_TRUE(pdf) << c.name;
        auto n = pagesInTree(**pdf, limit);
        if (c.pages < 0) {
            ASSERT_FALSE(n) << c.name;
            EXPECT_EQ(n.error().why.text(), c.why) << c.name;
            EXPECT_EQ(n.error().tooManyPages, c.tooMany) << c.name;
            continue;
        }
        ASSERT_TRUE(n) << c.name << ": " << n.error().why.text();
        EXPECT_EQ(*n, static_cast<size_t>(c.pages)) << c.name;
        EXPECT_EQ((*pdf)->getAllPages().size(), *n) << c.name;
    }
}

// The check measures the tree before anything walks it: a file of a few
// hundred kilobytes that repeats one page past the limit, or a tree that
// loops, is refused at once, and no repair is tried on it.
TEST(PreparePDF, RefusesTooManyPagesAndBrokenTrees) {
    const struct {
        const char* name;
        std::vector<std::string> objects;
        std::string want;
    } cases[] = {
        {"repeats", {node(times("3 0 R ", documentPageLimit + 1)), page},
         "\"big.pdf\" has more than " + std::to_string(documentPageLimit) +
             " pages, the most Tarvelo opens in one document. Try a shorter document"},
        {"loop", {node("3 0 R"), node("2 0 R")},
         "\"big.pdf\" is damaged or uses features Tarvelo can't process (its page tree loops or repeats a branch)"},
        {"deep", chain(20000),
         "\"big.pdf\" is damaged or uses features Tarvelo can't process (its page tree is nested more than " +
             std::to_string(pageTreeDepthLimit) + " levels deep)"},
    };
    for (const auto& c : cases) {
        scratch s;
        const std::string path = s.write("000.pdf", rawPDF(c.objects));
        auto r = preparePDF(convCtx::start(), path, "big.pdf");
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.want) << c.name;
        EXPECT_FALSE(exists(path + ".fixed.pdf")) << c.name;
    }
}
