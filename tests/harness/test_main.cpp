// The entry of every test executable: GoogleTest's own, except that the process never
// ends while one of GoogleTest's threads is still starting.
//
// On Windows GoogleTest gives each thread that first uses one of its per-thread values
// (a SCOPED_TRACE, a skip, a failure) a watcher thread of its own, which lives until
// the process ends. At exit Wine (8.0, measured) kills the other threads, and one
// killed while it is still starting up takes the whole process down with SIGSEGV,
// after every test has passed. So the main thread's watcher is made here, before the
// first test, and the tests begin once it runs.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<long> threadsStarted{0};

// Windows calls the image's TLS callbacks in every thread that it starts, as the
// thread's last step before its own code.
void NTAPI CountThreadStart(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) {
        ++threadsStarted;
    }
}

} // namespace

// In the image's list of TLS callbacks (".CRT$XL" plus a letter between A and Z).
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK testMainThreadCounter = CountThreadStart;

namespace {

// Makes GoogleTest start the watcher of the calling thread and waits until it runs;
// false if it has not started within the time-out.
bool StartWatcherOfThisThread(long startedBefore) {
    { const testing::ScopedTrace first(__FILE__, __LINE__, "watcher"); }
    constexpr DWORD kTimeoutMs = 30000;
    const DWORD begin = GetTickCount();
    while (threadsStarted <= startedBefore) {
        if (GetTickCount() - begin > kTimeoutMs) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const long startedBefore = threadsStarted;
    testing::InitGoogleTest(&argc, argv);
    if (!StartWatcherOfThisThread(startedBefore)) {
        std::fprintf(stderr, "test_main: GoogleTest's thread watcher did not start\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
