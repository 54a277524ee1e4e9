#include "tools/info.h"

#include "base/platform.h"
#include "base/version.h"
#include "server/config.h"
#include "server/reply.h"

namespace tarvelo {

outcome<reply> handleInfo(const request&) {
    return reply{{"outDir", defaultDir}, {"home", homeDir()}, {"version", programVersion}};
}

} // namespace tarvelo
