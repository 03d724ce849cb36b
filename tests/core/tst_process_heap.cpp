// The heap settings the terminal runs its shift with: a big block freed must not make glibc carve
// the next big blocks from a heap it keeps.

#include "core/process_heap.h"

#include <QTest>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

class TestProcessHeap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFreedOrderListDoesNotRaiseTheMappingThreshold()
    {
#if !defined(__GLIBC__) || !__GLIBC_PREREQ(2, 33)
        QSKIP("glibc's allocator only");
#else
        if (qEnvironmentVariableIsSet("MALLOC_ARENA_MAX") || qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_") ||
            qEnvironmentVariableIsSet("GLIBC_TUNABLES"))
            QSKIP("the heap is set from outside");
#if defined(UNDER_ADDRESS_SANITIZER)
        QSKIP("AddressSanitizer has an allocator of its own");
#endif
        zarn::tuneHeapForALongShift();
        // A list of a few megabytes read and dropped, as a refresh of a busy floor does; glibc's
        // defaults would now take every block up to that size from the heap.
        void* list = std::malloc(4 * 1024 * 1024);
        QVERIFY(list);
        static_cast<volatile char*>(list)[0] = 1;
        std::free(list);

        const std::size_t mappedBefore = mallinfo2().hblks;
        void* next = std::malloc(512 * 1024);
        QVERIFY(next);
        static_cast<volatile char*>(next)[0] = 1;
        // Mapped on its own, so freeing it gives the memory back at once.
        QCOMPARE(mallinfo2().hblks, mappedBefore + 1);
        std::free(next);
        QCOMPARE(mallinfo2().hblks, mappedBefore);
#endif
    }
};

QTEST_GUILESS_MAIN(TestProcessHeap)
#include "tst_process_heap.moc"
