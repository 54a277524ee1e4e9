// The progress of the requests under way, under the ids their pages gave
// them, so that a page can ask how far its request has come while the
// request itself is still waiting for its reply.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/progress.h"

namespace tarvelo {

// Lists a meter under id for as long as it lives; none for an id that
// isn't 1 to 64 letters, digits, '-' or '_'. A later request under the
// same id takes the place of an earlier one.
class progressWatch {
public:
    explicit progressWatch(std::string id);
    ~progressWatch();
    progressWatch(const progressWatch&) = delete;
    progressWatch& operator=(const progressWatch&) = delete;

    const std::shared_ptr<progressMeter>& meter() const { return meter_; }

private:
    std::string id_;
    std::shared_ptr<progressMeter> meter_;
};

// The reading of the request under id; none when no request runs under it.
std::optional<progressReading> progressOf(const std::string& id);

} // namespace tarvelo
