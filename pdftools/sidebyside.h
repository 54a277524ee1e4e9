// One request's images worked on by every core at once, each thread taking
// the next image in order as it comes free: memory holds at most one image
// per core however many there are.
#pragma once

#include <cstddef>
#include <functional>

// Calls work(i) once for each i below n, starting them in rising order on
// as many threads as there are cores, the caller's among them, and returns
// when all have ended. Once a call returns false, no further i is started.
// work must not throw.
void onEveryCore(size_t n, const std::function<bool(size_t)>& work);
