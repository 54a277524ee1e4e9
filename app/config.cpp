/*
 * Makes the random token that main puts in the page's address and picks the folder for results;
 * both globals stay empty until main assigns them, before it starts the server.
 */
#include "app/config.h"

#include <cstdlib>

#include "app/platform.h"

std::string accessToken;
std::string defaultDir;

outcome<std::string> newToken() {
    unsigned char bytes[16];
    if (auto ok = randomBytes(bytes, sizeof bytes); !ok) return fail(ok.error());
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: 0x3f gives "3f", so 16 bytes make 32 characters.
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

std::string defaultOutDir() {
    const char* out = std::getenv("TARVELO_OUT_DIR");
    if (out && *out) return out;
    std::string docs = documentsDir();
    if (docs.empty()) docs = joinPath(homeDir(), "Documents");
    return joinPath(docs, "Tarvelo");
}
