#include "tests/harness/message_counter.h"

namespace {

constexpr UINT kMarker = WM_APP + 0x1234;

void DrainQueue() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace

MessageCounter::MessageCounter(int count) : m_posted(count) {
    DrainQueue();
    for (int i = 0; i < count; ++i) {
        PostThreadMessageA(GetCurrentThreadId(), kMarker, 0, 0);
    }
}

MessageCounter::~MessageCounter() {
    DrainQueue();
}

int MessageCounter::Dispatched() const {
    MSG msg;
    int left = 0;
    // Counting needs the queue's content without taking it: look at the markers one by
    // one, removing them, then put them back.
    while (PeekMessageA(&msg, nullptr, kMarker, kMarker, PM_REMOVE)) {
        ++left;
    }
    for (int i = 0; i < left; ++i) {
        PostThreadMessageA(GetCurrentThreadId(), kMarker, 0, 0);
    }
    return m_posted - left;
}
