/*
 * Runs a bodyPipe between two threads: one offers a patterned body in pieces, the other reads
 * until the end is signalled. They share the drains counter, which the reader's second callback
 * raises to wake a refused sender.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/bodypipe.h"

using namespace tarvelo;

namespace {

// Offers body in pieces of step bytes, as the connection's thread does,
// waiting whenever the pipe is full until the reader has drained it.
void feed(bodyPipe& p, const std::string& body, size_t step, bool whole, std::atomic<int>& drains) {
    for (size_t at = 0; at < body.size();) {
        // Loaded before put, so a drain right after a refusal already differs from seen; loaded
        // later, the wait could miss it and spin forever.
        int seen = drains.load();
        size_t took = p.put(body.data() + at, std::min(step, body.size() - at));
        at += took;
        if (took == 0)
            while (drains.load() == seen) std::this_thread::yield();
    }
    p.end(whole);
}

} // namespace

TEST(BodyPipe, PassesEveryByteInOrderWithinItsCapacity) {
    std::string body(5 * bodyPipe::capacity + 12345, '\0');
    // Repeats every 251 bytes, so pieces swapped or lost at power-of-two offsets show up.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7919 % 251);
    const std::pair<size_t, bool> cases[] = {{65536, true}, {bodyPipe::capacity + 1, true}, {3000, false}};
    for (auto [step, whole] : cases) {
        bodyPipe p;
        std::atomic<int> drains = 0;
        std::thread sender(feed, std::ref(p), std::cref(body), step, whole, std::ref(drains));
        std::string got;
        size_t largest = 0;
        bool ok = p.read(
            [&](const char* d, size_t n) {
                got.append(d, n);
                largest = std::max(largest, n);
            },
            [&] { ++drains; });
        sender.join();
        EXPECT_EQ(ok, whole) << step;
        EXPECT_LE(largest, bodyPipe::capacity) << step;
        // After end(false) only the result and piece size are checked, not the bytes.
        EXPECT_TRUE(!whole || got == body) << step;
    }
}
