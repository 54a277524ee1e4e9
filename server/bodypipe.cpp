/*
 * Passes bytes between two threads through one locked string. put fills it and end marks the
 * finish, each waking read, which swaps the string out and works on it unlocked, so put can go on
 * meanwhile.
 */
#include "server/bodypipe.h"

#include <algorithm>

namespace tarvelo {

size_t bodyPipe::put(const char* data, size_t n) {
    std::lock_guard lock(mu_);
    size_t k = std::min(n, capacity - bytes_.size());
    bytes_.append(data, k);
    if (k > 0) ready_.notify_one();
    return k;
}

void bodyPipe::end(bool whole) {
    std::lock_guard lock(mu_);
    ended_ = true;
    whole_ = whole;
    ready_.notify_one();
}

bool bodyPipe::read(const std::function<void(const char*, size_t)>& take, const std::function<void()>& drained) {
    std::string block;
    block.reserve(capacity);
    for (;;) {
        bool last;
        {
            std::unique_lock lock(mu_);
            ready_.wait(lock, [&] { return !bytes_.empty() || ended_; });
            block.swap(bytes_);
            // The swap left the previous block here; clearing it keeps its room for the next put.
            bytes_.clear();
            last = ended_;
            // A body cut short drops its last block too.
            if (last && !whole_) return false;
        }
        if (!block.empty()) take(block.data(), block.size());
        if (last) return true;
        drained();
    }
}

} // namespace tarvelo
