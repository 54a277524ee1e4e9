/*
 * A table guarded by boardMu maps ids to meters: a watch enters its meter when built and removes
 * it when destroyed, and progressOf can look it up in between.
 */
#include "server/progressboard.h"

#include <cctype>
#include <mutex>
#include <unordered_map>

namespace tarvelo {

namespace {

std::mutex boardMu;
std::unordered_map<std::string, std::shared_ptr<progressMeter>> board;

bool validId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

} // namespace

progressWatch::progressWatch(std::string id) : id_(std::move(id)) {
    if (!validId(id_)) return;
    meter_ = std::make_shared<progressMeter>();
    std::lock_guard lock(boardMu);
    board[id_] = meter_;
}

progressWatch::~progressWatch() {
    if (!meter_) return;
    std::lock_guard lock(boardMu);
    // A later watch may have replaced the entry under this id; that one must stay.
    if (auto it = board.find(id_); it != board.end() && it->second == meter_) board.erase(it);
}

std::optional<progressReading> progressOf(const std::string& id) {
    // Shares ownership, so the meter outlives its watch if that ends before the read, which runs
    // without the lock.
    std::shared_ptr<progressMeter> meter;
    {
        std::lock_guard lock(boardMu);
        auto it = board.find(id);
        if (it == board.end()) return std::nullopt;
        meter = it->second;
    }
    return meter->read();
}

} // namespace tarvelo
