// The owner template's promises, on a traits class that records its closes, and once on
// a real event handle.
#include "base/scoped_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<int> g_closed; // handles in the order the traits closed them
bool g_closeFails = false;

struct Recording {
    using Handle = int;
    static Handle Invalid() { return -1; }
    static bool Close(Handle handle) {
        g_closed.push_back(handle);
        return !g_closeFails;
    }
};
using Owner = ScopedHandle<Recording>;

class ScopedHandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_closed.clear();
        g_closeFails = false;
    }
};

TEST_F(ScopedHandleTest, ClosesOnceAtTheEndAndNeverTheEmptyValue) {
    {
        Owner empty;
        EXPECT_FALSE(empty.IsValid());
        EXPECT_EQ(empty.Get(), -1);
        Owner held(7);
        EXPECT_TRUE(held.IsValid());
        EXPECT_EQ(held.Get(), 7);
    }
    EXPECT_EQ(g_closed, std::vector<int>{7});
}

TEST_F(ScopedHandleTest, MoveHandsOverWithoutClosing) {
    Owner first(1);
    Owner second(std::move(first));
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(second.Get(), 1);
    EXPECT_TRUE(g_closed.empty());

    Owner third(3);
    third = std::move(second); // closes what third held, takes 1
    EXPECT_EQ(g_closed, std::vector<int>{3});
    EXPECT_EQ(third.Get(), 1);
    EXPECT_FALSE(second.IsValid());
}

TEST_F(ScopedHandleTest, ReleaseHandsTheHandleToTheCaller) {
    {
        Owner owner(5);
        EXPECT_EQ(owner.Release(), 5);
        EXPECT_FALSE(owner.IsValid());
        EXPECT_EQ(owner.Release(), -1);
    }
    EXPECT_TRUE(g_closed.empty());
}

TEST_F(ScopedHandleTest, CloseResetAndReceive) {
    Owner owner(2);
    EXPECT_TRUE(owner.Close());
    EXPECT_FALSE(owner.IsValid());
    EXPECT_TRUE(owner.Close()) << "nothing held: nothing to fail";
    owner.Reset(4);
    owner.Reset(6);       // closes 4
    *owner.Receive() = 8; // closes 6 first, as an out-argument call needs
    EXPECT_EQ(g_closed, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(owner.Get(), 8);

    g_closeFails = true;
    EXPECT_FALSE(owner.Close()) << "a failed close is reported";
    EXPECT_FALSE(owner.IsValid()) << "and the owner is empty all the same";
}

// Traits whose close cannot fail may return nothing: Close then reports success.
struct Silent {
    using Handle = int;
    static Handle Invalid() { return 0; }
    static void Close(Handle handle) { g_closed.push_back(handle); }
};

TEST_F(ScopedHandleTest, TraitsWithoutACloseResult) {
    ScopedHandle<Silent> owner(9);
    EXPECT_TRUE(owner.Close());
    EXPECT_EQ(g_closed, std::vector<int>{9});
}

// The failure a function reports is often followed by its owners going out of scope.
TEST_F(ScopedHandleTest, TheEndOfTheOwnerKeepsTheLastError) {
    g_closeFails = true;
    {
        Owner owner(1);
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    {
        const ScopedFileHandle file(
            CreateFileA("Z:\\no such dir\\x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const ScopedKernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        SetLastError(ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(ScopedKernelHandle, ClosesTheSystemHandle) {
    HANDLE raw = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    DWORD flags = 0;
    {
        const ScopedKernelHandle event(raw);
        EXPECT_TRUE(GetHandleInformation(raw, &flags));
    }
    EXPECT_FALSE(GetHandleInformation(raw, &flags)) << "still open after the owner went";
}

} // namespace
