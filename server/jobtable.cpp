#include "server/jobtable.h"

#include <chrono>
#include <map>

#include "app/platform.h"
#include "server/timer.h"

namespace {

constexpr auto jobLifetime = std::chrono::hours(2);

std::mutex tableMu;
std::map<std::string, std::shared_ptr<job>> table;

} // namespace

error jobGone() { return error("this conversion was cancelled or has expired. Please try again"); }

outcome<std::string> openJob(std::shared_ptr<job> j) {
    auto id = randomHex(12);
    if (!id) return id;
    {
        std::lock_guard lock(tableMu);
        if (table.size() >= openJobLimit)
            return fail("too many conversions are open at once (limit " + std::to_string(openJobLimit) +
                        "). Finish or cancel one and try again");
        table.emplace(*id, std::move(j));
    }
    runAfter(jobLifetime, [id = *id] { dropJob(id); });
    return id;
}

outcome<std::shared_ptr<job>> getJob(const std::string& id) {
    std::lock_guard lock(tableMu);
    auto it = table.find(id);
    if (it == table.end()) return fail(jobGone());
    return it->second;
}

void dropJob(const std::string& id) {
    std::shared_ptr<job> j;
    {
        std::lock_guard lock(tableMu);
        auto it = table.find(id);
        if (it == table.end()) return;
        j = std::move(it->second);
        table.erase(it);
    }
    // Waits for an add or finish of this job that is running now, so that
    // it completes or fails cleanly instead of losing its folder midway;
    // whatever comes after finds the job closed.
    std::lock_guard lock(j->mu);
    j->closed = true;
    j->work.reset();
}
