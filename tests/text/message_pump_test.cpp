// PumpMessages: one message per call, of any window of the thread or of the thread
// itself, never waiting.
#include "base/scoped_handle.h"
#include "setup/text/message_pump.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    bool operator==(const Seen& o) const {
        return window == o.window && message == o.message && wParam == o.wParam;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{hwnd " << s.window << ", msg 0x" << std::hex << s.message << std::dec
               << ", wParam " << s.wParam << "}";
}

// What the window procedure saw, of the messages the tests post (their own range and
// the keyboard messages); the thread's queue is this test program's alone.
thread_local std::vector<Seen> t_seen;

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_APP || message == WM_KEYDOWN || message == WM_CHAR) {
        t_seen.push_back({hwnd, message, wParam});
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char kClass[] = "PumpMessagesTestWindow";

// A hidden top-level window of the calling thread, destroyed with the object.
class Window {
  public:
    Window() {
        static const ATOM atom = [] {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = RecordingProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = kClass;
            return RegisterClassA(&wc);
        }();
        (void)atom;
        m_hwnd = CreateWindowExA(0, kClass, "pump", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~Window() {
        if (m_hwnd) {
            DestroyWindow(m_hwnd);
        }
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND Get() const { return m_hwnd; }

  private:
    HWND m_hwnd = nullptr;
};

// Empties the thread's queue of whatever window creation left in it.
void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
    t_seen.clear();
}

bool QueueIsEmpty() {
    MSG msg;
    return !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

class PumpMessagesTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(first.Get(), nullptr);
        ASSERT_NE(second.Get(), nullptr);
        Drain();
    }
    void TearDown() override { Drain(); }
    Window first, second;
};

TEST_F(PumpMessagesTest, TenPendingMessagesOneCallDispatchesOne) {
    std::vector<Seen> posted;
    for (WPARAM i = 0; i < 10; ++i) {
        HWND target = i % 2 ? second.Get() : first.Get(); // any window of the thread
        ASSERT_TRUE(PostMessageA(target, WM_APP, i, 0));
        posted.push_back({target, WM_APP, i});
    }
    for (size_t call = 1; call <= 10; ++call) {
        PumpMessages();
        ASSERT_EQ(t_seen, std::vector<Seen>(posted.begin(), posted.begin() + call))
            << "after call " << call;
    }
    EXPECT_TRUE(QueueIsEmpty());
    PumpMessages();
    EXPECT_EQ(t_seen.size(), 10u) << "a call on the empty queue dispatched something";
}

TEST_F(PumpMessagesTest, EmptyQueueDispatchesNothing) {
    ASSERT_TRUE(QueueIsEmpty());
    PumpMessages();
    PumpMessages();
    EXPECT_TRUE(t_seen.empty());
}

struct EmptyQueueRun {
    bool windowMade = false;
    size_t dispatched = 99;
};

DWORD WINAPI PumpOnEmptyQueue(void* param) {
    auto* run = static_cast<EmptyQueueRun*>(param);
    Window window;
    run->windowMade = window.Get() != nullptr;
    Drain();
    PumpMessages();
    run->dispatched = t_seen.size();
    return 0;
}

// On a thread of its own, whose queue stays empty: a pump that waited for a message
// would never come back from the call.
TEST(PumpMessages, EmptyQueueReturnsAtOnce) {
    EmptyQueueRun run;
    ScopedKernelHandle thread(CreateThread(nullptr, 0, PumpOnEmptyQueue, &run, 0, nullptr));
    ASSERT_TRUE(thread.IsValid());
    const DWORD waited = WaitForSingleObject(thread.Get(), 10000);
    if (waited != WAIT_OBJECT_0) {
        TerminateThread(thread.Get(), 1);
    }
    thread.Close();
    ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "PumpMessages did not return";
    EXPECT_TRUE(run.windowMade);
    EXPECT_EQ(run.dispatched, 0u);
}

// Messages for the thread itself, a quit request among them, are taken one per call like
// window messages: each call consumes the next one, and the pump does not stop at a quit.
TEST_F(PumpMessagesTest, ThreadMessagesAndQuitAreConsumedLikeAnyOther) {
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostMessageA(first.Get(), WM_APP, 1, 0));
    ASSERT_TRUE(PostThreadMessageA(self, WM_APP + 1, 2, 0));
    ASSERT_TRUE(PostThreadMessageA(self, WM_QUIT, 3, 0));
    ASSERT_TRUE(PostMessageA(first.Get(), WM_APP, 4, 0));
    const std::vector<Seen> one = {{first.Get(), WM_APP, 1}};
    const std::vector<Seen> both = {{first.Get(), WM_APP, 1}, {first.Get(), WM_APP, 4}};

    PumpMessages();
    EXPECT_EQ(t_seen, one);
    PumpMessages(); // the thread message: taken, dispatched to no window
    EXPECT_EQ(t_seen, one);
    MSG next = {};
    ASSERT_TRUE(PeekMessageA(&next, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(next.message, static_cast<UINT>(WM_QUIT));
    PumpMessages(); // the quit request
    EXPECT_EQ(t_seen, one);
    ASSERT_TRUE(PeekMessageA(&next, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(next.message, static_cast<UINT>(WM_APP)) << "the quit request is still queued";
    PumpMessages();
    EXPECT_EQ(t_seen, both);
    EXPECT_TRUE(QueueIsEmpty());
}

// PostQuitMessage leaves a quit flag rather than a queued message; it too is consumed.
TEST_F(PumpMessagesTest, PostedQuitFlagIsConsumed) {
    PostQuitMessage(7);
    MSG msg = {};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    PumpMessages();
    EXPECT_TRUE(QueueIsEmpty());
    EXPECT_TRUE(t_seen.empty());
}

// A key press is translated, so its character message follows in the queue.
TEST_F(PumpMessagesTest, KeyPressIsTranslatedIntoACharacter) {
    const UINT scan = MapVirtualKeyA('A', MAPVK_VK_TO_VSC);
    ASSERT_TRUE(PostMessageA(first.Get(), WM_KEYDOWN, 'A', 1 | (scan << 16)));
    PumpMessages();
    ASSERT_EQ(t_seen, (std::vector<Seen>{{first.Get(), WM_KEYDOWN, 'A'}}));
    PumpMessages();
    EXPECT_EQ(t_seen,
              (std::vector<Seen>{{first.Get(), WM_KEYDOWN, 'A'}, {first.Get(), WM_CHAR, 'a'}}));
}

} // namespace
