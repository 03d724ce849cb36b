#pragma once

namespace zarn {

// The terminal runs through a whole shift, allocating order lists and documents of a megabyte or
// more on the UI thread and on pool threads alike. glibc's allocator, left to its defaults, grows a
// heap for every thread that allocates (up to eight per core) and raises its mmap threshold to the
// largest block freed so far, so after the first big list every later one is carved from heaps that
// are seldom given back: resident size climbs all evening though nothing is kept. This fixes the
// threshold (big blocks are mapped and unmapped) and allows two heaps. Settings made from outside
// (MALLOC_ARENA_MAX, MALLOC_MMAP_THRESHOLD_, GLIBC_TUNABLES) win. Elsewhere it does nothing.
void tuneHeapForALongShift();

} // namespace zarn
