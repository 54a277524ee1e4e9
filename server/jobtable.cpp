#include "server/jobtable.h"

#include <chrono>
#include <map>

#include "base/platform.h"
#include "base/timer.h"

namespace tarvelo {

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
    // An add or finish working in the folder now sees the flag and stops,
    // and the folder goes with the job when that request lets go of it.
    // Waiting for it here would keep an abort behind a slow upload.
    j->dropped = true;
    std::optional<workDir> work;
    {
        std::lock_guard lock(j->mu);
        j->closed = true;
        if (j->busy == 0) work.swap(j->work);
    }
    j->idle.notify_all();
}

} // namespace tarvelo
