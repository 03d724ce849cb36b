#include "core/process_heap.h"

#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zarn {

void tuneHeapForALongShift()
{
#if defined(__GLIBC__)
    static const bool tuned = [] {
        const bool setOutside = qEnvironmentVariableIsSet("MALLOC_ARENA_MAX") ||
                                qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_") ||
                                qEnvironmentVariableIsSet("GLIBC_TUNABLES");
        if (setOutside) return false;
        // A fixed threshold also stops glibc from raising the trim threshold with it, so the top of
        // a heap is given back once 128 KiB of it are free.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_ARENA_MAX, 2);
        return true;
    }();
    static_cast<void>(tuned);
#endif
}

} // namespace zarn
