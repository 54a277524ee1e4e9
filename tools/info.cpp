#include "tools/info.h"

#include "base/version.h"
#include "server/config.h"
#include "server/reply.h"

void handleInfo(const request&, httplib::Response& w) {
    nlohmann::ordered_json v;
    v["outDir"] = defaultDir;
    v["version"] = programVersion;
    jsonOut(w, v);
}
