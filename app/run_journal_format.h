// What the writing and the reading of the run journal (run_journal.h, which describes
// the format) agree on: its first field, the names of the kinds of records, and the times
// as numbers. Internal to tamrock.
#pragma once

#include "app/run_step.h"

#include <windows.h>

// The first field of the first line, which marks the file as a journal.
inline constexpr char kFirstField[] = "tamrock-journal";

// Each kind of record that is journaled, and its name in a record's first field.
struct JournalKindName {
    UndoRecord::Kind kind;
    const char* name;
};

inline constexpr JournalKindName kKindNames[] = {
    {UndoRecord::kFileInstalled, "file-installed"},
    {UndoRecord::kFileReplaced, "file-replaced"},
    {UndoRecord::kReplacementScheduled, "replacement-scheduled"},
    {UndoRecord::kWaitingWithdrawn, "waiting-withdrawn"},
    {UndoRecord::kSharedCountRaised, "shared-count-raised"},
    {UndoRecord::kDriverManagerRegistered, "manager-registered"},
    {UndoRecord::kDriverRegistered, "driver-registered"},
    {UndoRecord::kDataSourceConfigured, "data-source-configured"},
};

// A FILETIME as one 64-bit number, and back.
inline ULONGLONG TimeValue(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline FILETIME TimeOf(ULONGLONG value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}
