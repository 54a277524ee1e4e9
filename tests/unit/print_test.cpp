/*
 * Tests the way from a text to a printed PDF without a real browser: the HTML page, its file URL,
 * the search for a browser, and the run itself. Shell scripts stand in for the browser, and each
 * one acts out a single behaviour, such as failing after the PDF is written, printing too much or
 * hanging. The files of a test live in a working folder made at its start, where the script, the
 * page, the profile and the PDF get paths of their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "base/platform.h"
#include "base/workdir.h"
#include "pdfcheck.h"
#include "textpdf/browser.h"
#include "textpdf/texthtml.h"

using namespace tarvelo;

namespace {

// Writes a shell script and marks it executable, since the search skips files that aren't and the
// run has to start them.
void script(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

} // namespace

TEST(TextHTML, ExactPage) {
    // Both "\r\n" and a lone "\r" become one "\n", because the page keeps white space as written
    // and each line end has to show once. Title and text are escaped alike.
    std::string got = textHTML("a<b>&\"c'", "x\r\ny\rz <i>", "Consolas, monospace", 10.5);
    EXPECT_EQ(got,
              "<!doctype html><html><head><meta charset=\"utf-8\"><title>a&lt;b&gt;&amp;&#34;c&#39;</title><style>\n"
              "@page{size:A4;margin:20mm}\n"
              "html,body{margin:0;background:#fff;color:#000}\n"
              "body{font-family:Consolas, monospace;font-size:10.5pt;line-height:1.45}\n"
              ".t{white-space:pre-wrap;overflow-wrap:anywhere;unicode-bidi:plaintext;text-align:start;tab-size:4}\n"
              "</style></head><body><div class=\"t\">x\ny\nz &lt;i&gt;</div></body></html>");
    // The size is printed with one decimal even when it is whole, so 11 gives 11.0pt.
    EXPECT_NE(textHTML("", "", "serif", 11).find("font-size:11.0pt;"), std::string::npos);
}

TEST(FileURL, EncodesThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/a b/t0.html", "file:///tmp/a%20b/t0.html"},
        {"C:\\Users\\x\\t0.html", "file:///C%3A%5CUsers%5Cx%5Ct0.html"},
        {"/t/é#?%\"", "file:///t/%C3%A9%23%3F%25%22"},
        {"/k/-_.~$&+,:;=@", "file:///k/-_.~%24%26%2B%2C%3A%3B%3D%40"},
        {"/x/a'], ['/etc", "file:///x/a%27%5D%2C%20%5B%27/etc"},
        {"", "file:///"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(fileURL(in), want);
}

TEST(FindBrowser, SearchOrder) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    std::string a = work->file("a"), b = work->file("b"), c = work->file("c");
    for (const auto& d : {a, b, c}) mkdir(d.c_str(), 0755);
    script(a + "/chromium", "");
    script(b + "/google-chrome", "");
    script(c + "/microsoft-edge", "");
    // Two decoys in folder a: a file with a browser's name that can't be executed, and a folder
    // with another such name. Neither may be returned.
    writeFile(a + "/microsoft-edge", "not executable");
    mkdir((a + "/google-chrome-stable").c_str(), 0755);
    // Folder a comes first on the path and holds chromium, yet google-chrome in b wins, because
    // each name is looked for in all folders before the next name is tried.
    EXPECT_EQ(findBrowserIn(a + ":" + b, {c}), b + "/google-chrome") << "names before folders on PATH";
    EXPECT_EQ(findBrowserIn(a, {c}), a + "/chromium") << "PATH before the install folders";
    EXPECT_EQ(findBrowserIn("", {c}), c + "/microsoft-edge");
    EXPECT_EQ(findBrowserIn("relative:" + work->file("none"), {}), "");
    EXPECT_TRUE(fileExists(a + "/microsoft-edge"));
    EXPECT_FALSE(fileExists(a));
    EXPECT_FALSE(fileExists(work->file("none")));
}

TEST(PrintToPDF, OutcomeOfTheBrowserRun) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    // $13 of the 13 specified arguments is --print-to-pdf=OUT; as root
    // --no-sandbox comes before the URL, so find the argument by name.
    const std::string out = "for a; do case $a in --print-to-pdf=*) o=${a#--print-to-pdf=};; esac; done\n";
    // Success depends on the PDF, not on the exit status: the first script exits with 1 but has
    // written a file, so it passes, while an empty file counts as none. In a failure the trimmed
    // output of both streams follows the reason. Long output keeps its last 300 bytes: 1000 x's
    // and END make 1003, so 297 x's and END remain. With no output the text ends in a space.
    const struct {
        const char* name;
        std::string body;
        std::string want;  // "" for success
    } cases[] = {
        {"pdf-then-fail", out + "printf '%%PDF-1.4 x' > \"$o\"; exit 1\n", ""},
        {"nothing", "printf '  hello \\n\\n'\n", "the print engine failed: no PDF was produced hello"},
        {"empty", out + ": > \"$o\"; echo oops >&2; exit 3\n", "the print engine failed: exit status 3 oops"},
        {"noisy", "head -c 1000 /dev/zero | tr '\\0' x; printf END; exit 2\n",
         "the print engine failed: exit status 2 " + std::string(297, 'x') + "END"},
        {"killed", "kill -9 $$\n", "the print engine failed: signal: killed "},
    };
    for (const auto& c : cases) {
        std::string fake = work->file(c.name);
        script(fake, c.body);
        std::string pdf = work->file(std::string(c.name) + ".pdf");
        auto r = printToPDF(convCtx::start(), fake, work->file("t0.html"), pdf, work->file("profile"));
        if (c.want.empty()) {
            // The message after << is evaluated only if the expectation fails, so error() isn't
            // called on a success.
            EXPECT_TRUE(r) << c.name << ": " << r.error().text();
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text(), c.want) << c.name;
        }
    }
}

TEST(PrintToPDF, PassesTheSpecifiedArguments) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    std::string fake = work->file("fake"), args = work->file("args");
    // printf repeats its format for each argument, so the file gets one argument per line and the
    // comparison below covers their order as well. The script makes no PDF, so the outcome of the
    // run is ignored.
    script(fake, "printf '%s\\n' \"$@\" > " + shq(args) + "\n");
    std::string page = work->file("my page.html");
    (void)printToPDF(convCtx::start(), fake, page, work->file("o.pdf"), work->file("profile"));
    std::string want = "--headless\n--disable-gpu\n--no-first-run\n--no-default-browser-check\n--disable-extensions\n"
                       "--disable-sync\n--disable-background-networking\n--disable-component-update\n"
                       "--user-data-dir=" + work->file("profile") + "\n--no-pdf-header-footer\n--print-to-pdf-no-header\n"
                       "--print-to-pdf=" + work->file("o.pdf") + "\n" + (geteuid() == 0 ? "--no-sandbox\n" : "") +
                       fileURL(page) + "\n";
    std::ifstream in(args);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), want);
}

TEST(PrintToPDF, HungBrowserIsKilledWithItsHelpers) {
    auto work = workDir::make("tarvelo-test-");
    ASSERT_TRUE(work);
    std::string fake = work->file("hang"), pidFile = work->file("pid");
    // The sleep is a child of the script, not of the test. Killing the shell alone would leave it
    // running for 600 seconds, so its number is stored to check on it afterwards.
    script(fake, "sleep 600 & echo $! > " + shq(pidFile) + "\nwait\n");
    auto r = printToPDF(convCtx::start(std::chrono::seconds(2)), fake, work->file("t0.html"), work->file("o.pdf"),
                        work->file("profile"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the print engine took too long");
    std::ifstream in(pidFile);
    pid_t helper = 0;
    ASSERT_TRUE(in >> helper);
    EXPECT_TRUE(endsSoon(helper)) << "the helper process is gone";
}
