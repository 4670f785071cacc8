// NamedLock between threads: a mutex is owned per thread, so a second thread stands in
// for a second process.
#include "setup/system/named_lock.h"

#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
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

// NamedLockHolder keeps the mutex for the next edit only for a moment: while the holder
// lives but makes no edit, another holder gets it, and the next edit takes it again.
TEST(NamedLockHolder, GivesTheMutexBackWhenIdleAndTakesItAgain) {
    const std::string name = test::UniqueName("TamrockLock");
    NamedLockHolder holder(name.c_str(), 1000);
    {
        const NamedLockHolder::Edit edit(holder);
        ASSERT_TRUE(edit.IsHeld()) << GetLastError();
        EXPECT_FALSE(TryOnAnotherThread(name, 0).held) << "held during the edit";
    }
    EXPECT_TRUE(TryOnAnotherThread(name, 10000).held) << "given back once idle";
    const NamedLockHolder::Edit again(holder);
    EXPECT_TRUE(again.IsHeld()) << "taken again for the next edit: " << GetLastError();
    EXPECT_FALSE(TryOnAnotherThread(name, 0).held) << "held during the next edit";
}

// Edits without a pause do not keep another holder waiting for all of them: it gets its
// turn between two of them, and the edits go on after it.
TEST(NamedLockHolder, AnotherHolderGetsATurnBetweenEditsThatNeverPause) {
    const std::string name = test::UniqueName("TamrockLock");
    NamedLockHolder holder(name.c_str(), 10000);
    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    std::atomic<bool> failed{false};
    std::thread editor([&] {
        while (!stop) {
            const NamedLockHolder::Edit edit(holder);
            failed = failed || !edit.IsHeld();
            ++edits;
        }
    });
    while (edits == 0) {
        Sleep(1);
    }
    const Attempt attempt = TryOnAnotherThread(name, 10000);
    const int editsBefore = edits;
    Sleep(50);
    const bool wentOn = edits > editsBefore;
    stop = true;
    editor.join();
    EXPECT_TRUE(attempt.held) << "no turn between the edits: " << attempt.error;
    EXPECT_TRUE(wentOn) << "the edits did not go on after the other's turn";
    EXPECT_FALSE(failed);
}

// An edit waits for another holder's turn to end, and gives up at the holder's time-out.
TEST(NamedLockHolder, AnEditWaitsForAnotherHolderAndTimesOut) {
    const std::string name = test::UniqueName("TamrockLock");
    std::atomic<bool> taken{false};
    std::atomic<bool> released{false};
    std::thread other([&] {
        const NamedLock lock(name.c_str(), 0);
        taken = lock.IsHeld();
        Sleep(300);
        released = true;
    });
    while (!taken) {
        Sleep(1);
    }
    {
        NamedLockHolder quick(name.c_str(), 50);
        SetLastError(0xDEADBEEF);
        const NamedLockHolder::Edit edit(quick);
        EXPECT_FALSE(edit.IsHeld());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    }
    NamedLockHolder holder(name.c_str(), 10000);
    {
        const NamedLockHolder::Edit edit(holder);
        EXPECT_TRUE(edit.IsHeld()) << GetLastError();
        EXPECT_TRUE(released) << "the edit began inside the other's turn";
    }
    other.join();
}

} // namespace
