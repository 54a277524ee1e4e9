/*
 * Sends whole requests through a mux to check that an exception thrown in a handler wrapped by
 * auth comes back as a 400 reply with a JSON error, that the handler's temporary folder is gone by
 * then, and that the same mux still answers the next request.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/workdir.h"
#include "requests.h"
#include "server/config.h"
#include "server/mux.h"
#include "tools/routes.h"

using namespace tarvelo;

TEST(Auth, FaultBecomesErrorReplyAfterCleanUp) {
    accessToken = "0123456789abcdef0123456789abcdef";
    std::string leftWork;
    mux m;
    m.route("/api/fault", auth([&](const request&) -> outcome<reply> {
                auto dir = workDir::make("tarvelo-test-");
                leftWork = dir->path();
                std::vector<int> none;
                // none is empty, so at(3) throws while dir still owns its folder.
                return reply{{"at", none.at(3)}};
            }));
    newMux(m);

    response w;
    m.serve(makeRequest("POST", "/api/fault", {{"X-Token", accessToken}}), w);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(std::string(w.body()).rfind("{\"error\":\"unexpected error: ", 0), 0u) << w.body();
    EXPECT_FALSE(leftWork.empty());
    EXPECT_FALSE(std::filesystem::exists(leftWork));

    response next;
    m.serve(makeRequest("GET", "/api/info", {{"X-Token", accessToken}}), next);
    EXPECT_EQ(next.status, 200);
}
