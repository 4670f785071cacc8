// Counts the message-pump steps a call takes: posts marker messages to the calling
// thread's queue, each step of PumpMessages removes one.
#pragma once

#include <windows.h>

class MessageCounter {
  public:
    // Empties the queue, then posts count marker messages.
    explicit MessageCounter(int count);
    // Removes what is left.
    ~MessageCounter();
    MessageCounter(const MessageCounter&) = delete;
    MessageCounter& operator=(const MessageCounter&) = delete;
    // Markers removed from the queue since construction.
    int Dispatched() const;

  private:
    int m_posted;
};
