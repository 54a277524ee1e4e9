#include "base/desktop.h"
#include "server/reply.h"
#include "tools/desktop.h"

void handleChooseFolder(const request&, httplib::Response& w) {
    auto dir = chooseFolder();
    if (!dir) return jsonErr(w, dir.error());
    nlohmann::ordered_json v;
    v["dir"] = *dir;
    jsonOut(w, v);
}
