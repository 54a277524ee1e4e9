#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/workdir.h"
#include "server/config.h"
#include "server/mux.h"
#include "server/reply.h"
#include "tools/routes.h"

namespace {

// A server on loopback with the real routes plus one that faults after
// making a work folder, so the test can see the clean-up ran.
struct faultServer {
    httplib::Server svr;
    int port = 0;
    std::thread thread;
    std::string leftWork;

    faultServer() {
        accessToken = "0123456789abcdef0123456789abcdef";
        route(svr, "/api/fault", auth([this](const request&) -> outcome<reply> {
                  auto dir = workDir::make("tarvelo-test-");
                  leftWork = dir->path();
                  std::vector<int> none;
                  return reply{{"at", none.at(3)}};
              }));
        newMux(svr);
        port = svr.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
    }
    ~faultServer() {
        svr.stop();
        thread.join();
    }
};

} // namespace

TEST(Auth, FaultBecomesErrorReplyAfterCleanUp) {
    faultServer s;
    httplib::Client cli("127.0.0.1", s.port);
    httplib::Headers h = {{"X-Token", accessToken}};
    auto res = cli.Post("/api/fault", h, "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body.rfind("{\"error\":\"unexpected error: ", 0), 0u) << res->body;
    EXPECT_FALSE(s.leftWork.empty());
    EXPECT_FALSE(std::filesystem::exists(s.leftWork));

    auto next = cli.Get("/api/info", h);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}
