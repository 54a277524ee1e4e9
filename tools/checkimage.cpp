#include "tools/checkimage.h"

#include "base/filewriter.h"
#include "base/limits.h"
#include "base/workdir.h"
#include "pdftools/prepareimage.h"

namespace tarvelo {

outcome<reply> handleCheckImage(const request& r) {
    const std::string name = r.param("name");
    auto work = workDir::make(workPrefix);
    if (!work) return work.error();
    // Streamed to the work folder: the readers take files, and the body
    // may be as large as any upload.
    const std::string path = work->file("image");
    auto file = fileWriter::create(path);
    if (!file) return file.error();
    auto n = r.stream(uploadLimit, [&](const char* d, size_t k) { return file->write(d, k); });
    if (!n) return n.error();
    if (auto closed = file->close(); !closed) return closed.error();
    auto found = checkImage(path, name);
    if (!found) return found.error();
    return reply{{"ok", true}, {"width", found->size.width}, {"height", found->size.height}, {"pages", found->pages}};
}

} // namespace tarvelo
