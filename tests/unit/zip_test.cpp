/*
 * Builds archives with buildZip and judges them from outside: by unzip's exit status and a Python
 * script's report when it should succeed, by the error text and the absent archive when it should
 * fail. Each test keeps its inputs and archives in a folder of its own from workDir::make. The
 * success test needs unzip and python3, which run through the shell.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/workdir.h"
#include "server/zip.h"

using namespace tarvelo;

namespace {

// Reading until fread returns 0 drains the child's output before pclose waits for it, so a long
// report can't block it. status is pclose's wait status, not a bare exit code: compare it with 0
// only.
std::string run(const std::string& cmd, int& status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    status = pclose(p);
    return out;
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// What an unpacker that is not ours sees: per entry its name, flag bits,
// method, whether it was packed at level 5, whether the extended timestamp and a ZIP64 field are present,
// and whether the bytes equal the file at the same position in argv.
const char* inspect = R"(
import sys, zipfile, struct, zlib
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for info, src in zip(z.infolist(), sys.argv[2:]):
    extra, ut, z64 = info.extra, False, False
    while len(extra) >= 4:
        tag, size = struct.unpack('<HH', extra[:4])
        if tag == 0x5455: ut = size == 5 and extra[4] == 1
        if tag == 0x0001: z64 = True
        extra = extra[4 + size:]
    data = open(src, 'rb').read()
    d = zlib.compressobj(5, zlib.DEFLATED, -15)
    level5 = len(d.compress(data) + d.flush()) == info.compress_size
    print(info.filename, hex(info.flag_bits), info.compress_type, level5, ut, z64, z.read(info) == data, sep='|')
)";

} // namespace

TEST(Zip, EntriesInOrderReadableElsewhere) {
    auto dir = workDir::make("zip-test-");
    ASSERT_TRUE(dir);
    std::string big;
    // The factor must be 64 bits wide: the last product, 299999 * 7919 = 2375692081, is past what
    // an int32_t holds. The remainders don't repeat, as 1000003 is prime and larger than the
    // count.
    for (int64_t i = 0; i < 300000; ++i) big += std::to_string(i * 7919 % 1000003) + ",";
    // The first content has an explicit length of 10 because its two closing NULs would otherwise
    // end the string early.
    const std::pair<std::string, std::string> files[] = {
        {"Report - page 1.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"Отчёт стр. 2.txt", big},
        {"發票 (2).txt", "x"},
    };
    std::vector<jobFile> list;
    std::string args;
    for (size_t i = 0; i < std::size(files); ++i) {
        std::string tmp = dir->file(std::to_string(i));
        put(tmp, files[i].second);
        list.push_back({tmp, files[i].first});
        // The script pairs entries with arguments by position, so args must grow in the same order
        // as list.
        args += " '" + tmp + "'";
    }
    std::string zip = dir->file("bundle.zip");
    ASSERT_TRUE(buildZip(zip, list));

    int status = 0;
    run("unzip -tqq '" + zip + "' 2>&1", status);
    EXPECT_EQ(status, 0);
    std::ofstream(dir->file("inspect.py")) << inspect;
    std::string got = run("python3 " + dir->file("inspect.py") + " '" + zip + "'" + args + " 2>&1", status);
    EXPECT_EQ(status, 0) << got;
    // Bit 3: sizes after the data; bit 11: UTF-8 name. Method 8: Deflate.
    EXPECT_EQ(got,
              "Report - page 1.png|0x8|8|True|True|False|True\n"
              "Отчёт стр. 2.txt|0x808|8|True|True|False|True\n"
              "發票 (2).txt|0x808|8|True|True|False|True\n");
}

TEST(Zip, FailuresLeaveNoArchive) {
    auto dir = workDir::make("zip-test-");
    ASSERT_TRUE(dir);
    put(dir->file("full"), "data");
    put(dir->file("empty"), "");
    // Opening /dev/full works but writing to it fails with "no space left on device", which
    // reaches the write error without filling a disk.
    std::filesystem::create_symlink("/dev/full", dir->file("diskfull.zip"));
    struct {
        std::string archive;
        std::vector<jobFile> files;
        std::string message;
    } cases[] = {
        {dir->file("a.zip"), {{dir->file("full"), "a.png"}, {dir->file("empty"), "b.png"}}, "b.png is empty"},
        {dir->file("b.zip"), {{dir->file("gone"), "c.png"}}, "couldn't open c.png: no such file or directory"},
        {dir->file("no/such/c.zip"), {{dir->file("full"), "a.png"}}, "couldn't make the archive: no such file or directory"},
        {dir->file("diskfull.zip"), {{dir->file("full"), "a.png"}}, "couldn't write the archive: no space left on device"},
    };
    for (const auto& c : cases) {
        auto r = buildZip(c.archive, c.files);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().text(), c.message);
        // symlink_status looks at the link itself. Following diskfull.zip would find /dev/full,
        // which exists whether or not the link was removed.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.archive))) << c.archive;
    }
}
