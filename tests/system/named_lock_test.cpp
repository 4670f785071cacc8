// NamedLock between threads: a mutex is owned per thread, so a second thread stands in
// for a second process.
#include "setup/system/named_lock.h"

#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Whether another thread gets the lock within timeoutMs, and the last error it then has.
struct Attempt {
    bool held = false;
    DWORD error = 0;
};

Attempt TryOnAnotherThread(const std::string& name, DWORD timeoutMs) {
    Attempt attempt;
    std::thread other([&] {
        SetLastError(0xDEADBEEF);
        const NamedLock lock(name.c_str(), timeoutMs);
        attempt.held = lock.IsHeld();
        attempt.error = GetLastError();
    });
    other.join();
    return attempt;
}

TEST(NamedLock, OneHolderAtATimeAndAnAbandonedLockIsTakenOver) {
    const std::string name = test::UniqueName("TamrockLock");
    // Keeps the mutex in being between the holders below.
    const ScopedKernelHandle keep(CreateMutexA(nullptr, FALSE, name.c_str()));
    ASSERT_TRUE(keep.IsValid());
    {
        const NamedLock held(name.c_str(), 0);
        ASSERT_TRUE(held.IsHeld());
        const Attempt whileHeld = TryOnAnotherThread(name, 50);
        EXPECT_FALSE(whileHeld.held);
        EXPECT_EQ(whileHeld.error, static_cast<DWORD>(ERROR_TIMEOUT));
    }
    EXPECT_TRUE(TryOnAnotherThread(name, 0).held) << "released at the end of its scope";

    std::thread quitter([&] {
        const ScopedKernelHandle mutex(CreateMutexA(nullptr, FALSE, name.c_str()));
        WaitForSingleObject(mutex.Get(), 0); // owned, and never released
    });
    quitter.join();
    EXPECT_TRUE(TryOnAnotherThread(name, 0).held) << "abandoned by a thread that ended";
}

} // namespace
