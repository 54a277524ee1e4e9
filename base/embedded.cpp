/*
 * Finds a compiled-in file by exact name, walking the table until an entry with a null name; the
 * result views the embedded bytes without copying them.
 */
#include "base/embedded.h"

namespace tarvelo {

namespace {
struct entry {
    const char* name;
    const char* start;
    // One past the last byte, so the length is end - start and the data may hold zero bytes.
    const char* end;
};
} // namespace

extern "C" const entry embeddedTable[];

std::optional<std::string_view> embeddedFile(std::string_view name) {
    for (const entry* e = embeddedTable; e->name; ++e)
        if (name == e->name) return std::string_view(e->start, static_cast<size_t>(e->end - e->start));
    return std::nullopt;
}

} // namespace tarvelo
