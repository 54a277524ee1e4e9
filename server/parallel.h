#pragma once

#include <cstddef>
#include <functional>

// Runs work(0) .. work(n-1) on as many threads as the machine has cores,
// the calling thread among them, and returns when all have ended. Indices
// are handed out in increasing order; once work(i) returns false, no index
// above i is started. work must not throw.
void eachInParallel(size_t n, const std::function<bool(size_t)>& work);
