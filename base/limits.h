// What one request may make the program produce. Each limit sits far above
// what a real document or batch needs and is there so that a small crafted
// input can't fill the disk, the memory or the hours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/units.h"

namespace tarvelo {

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

// Decoded content past which a page or stream keeps its resources whole.
// The library's tokenizer holds all the content it is given in memory (a
// few times over while it grows), so a megabyte of compressed blanks could
// otherwise cost gigabytes; real pages stay far below this.
constexpr size_t contentLimit = 32 * MiB;

// Bytes a request may send. A request head, and the head of each part of
// an upload form.
constexpr size_t requestHeadLimit = 64 * KiB;
constexpr size_t partHeadLimit = 16 * KiB;

// The body of one conversion's upload, every file together.
constexpr int64_t uploadLimit = GiB;
// The form fields of an upload, which are held in memory.
constexpr int64_t formFieldLimit = 10 * MiB;

// The body that starts an output job (a small JSON object), and each file
// the page adds to one.
constexpr int64_t jobStartLimit = 64 * KiB;
constexpr int64_t jobFileLimit = 256 * MiB;

} // namespace tarvelo
