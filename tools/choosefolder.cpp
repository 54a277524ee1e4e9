/*
 * Answers with the folder that chooseFolder gives as "dir", or passes its error on.
 */
#include "base/desktop.h"
#include "server/reply.h"
#include "tools/desktop.h"

namespace tarvelo {

outcome<reply> handleChooseFolder(const request&) {
    auto dir = chooseFolder();
    if (!dir) return dir.error();
    return reply{{"dir", *dir}};
}

} // namespace tarvelo
