#include "tools/info.h"

#include "server/config.h"
#include "server/reply.h"

void handleInfo(const request&, httplib::Response& w) {
    nlohmann::ordered_json v;
    v["outDir"] = defaultDir;
    v["version"] = "1.0.1";
    jsonOut(w, v);
}
