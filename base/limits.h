// What one request may make the program produce. Each limit sits far above
// what a real document or batch needs and is there so that a small crafted
// input can't fill the disk, the memory or the hours.
#pragma once

#include <cstddef>

// Files in one result: the parts of a split, the files of an output job.
// Folders of more files than this are unwieldy to open anyway.
constexpr size_t resultFileLimit = 5000;

// Pages of one document that a tool opens or that Text to PDF writes. Real
// documents stay well below it (a 10,000-page one works); a page tree that
// repeats one page a million times, in a file of a few megabytes, does not.
constexpr size_t documentPageLimit = 50000;

// Levels of a page tree. A balanced tree of documentPageLimit pages is a
// handful of levels deep; the library walks the tree recursively, so a
// deeper one could end the program for want of stack.
constexpr size_t pageTreeDepthLimit = 1000;
