// How far one request's work has come, for the page to show while it runs:
// a fraction of the whole and a line saying what is being done.
#pragma once

#include <mutex>
#include <string>

namespace tarvelo {

struct progressReading {
    double fraction = 0;  // 0..1
    std::string what;     // "" until the work says
};

// Written by the work's threads, read by whoever asks; the fraction never
// goes back, so that work done side by side can't make the bar jump.
class progressMeter {
public:
    void set(double fraction, std::string what);
    progressReading read() const;

private:
    mutable std::mutex mu_;
    progressReading now_;
};

} // namespace tarvelo
