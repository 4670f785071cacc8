// Delayed moves: the system's list of file operations that Windows NT carries out at
// its next start (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT). The list is the value
// PendingFileRenameOperations (REG_MULTI_SZ) of the key
// HKLM\System\CurrentControlSet\Control\Session Manager: pairs of NT paths, the
// existing file and its new name, in the order they are carried out, then one more zero.
//     "\??\C:\W\S\A.DLL", ""                     delete C:\W\S\A.DLL
//     "\??\C:\W\S\01234", "!\??\C:\W\S\A.DLL"    rename 01234 onto A.DLL ("!": it may
//                                                 replace an existing file)
// A network path is recorded as "\??\UNC\server\share\...". This module is the one
// reader and writer of the value.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

#include <string>
#include <vector>

struct DelayedMove {
    std::wstring existing; // as recorded: "\??\C:\W\S\01234"
    std::wstring newName;  // as recorded, "!" first or not; empty for a deletion
};

// The list, in the order it will be carried out; none when there is no list. 1 and
// moves set; 0 and moves empty when the value cannot be read or is no list of pairs
// (ERROR_INVALID_DATA), the reason in GetLastError().
int ReadDelayedMoves(std::vector<DelayedMove>& moves);
// Makes moves the whole list (no list at all when moves is empty). 1 when written, else
// 0 and the value as it was. A read, an edit and this write are not one step: a move
// that another program schedules in between is lost, as with any such edit.
int WriteDelayedMoves(const std::vector<DelayedMove>& moves);

// A recorded name as a Win32 path in the ANSI code page: without "!" and "\??\", and
// "\??\UNC\server\x" as "\\server\x". "!\??\C:\W\S\A.DLL" -> "C:\W\S\A.DLL".
CString DelayedMovePath(const std::wstring& recorded);

// How path, scheduled here (or by MoveFileExA given it unredirected), reads back from
// the list: DelayedMovePath of the name the system records for it. path itself when it
// has no full form.
//     "C:\W\S\.\A.DLL" -> "C:\W\S\A.DLL"
CString DelayedMoveReadBack(CString path);

// How an operation is put on the list; MoveFileExA but where a test needs a failure.
using DelayedMoveFunction = BOOL(WINAPI*)(LPCSTR existing, LPCSTR newName, DWORD flags);

// Schedules the deletion of destination, then the rename of temporary onto it. When
// the rename cannot be scheduled the deletion is withdrawn again, so that the next
// start never removes the destination without putting the new file there. 1 when both
// are scheduled, else 0.
int ScheduleDelayedReplacement(CString temporary, CString destination,
                               DelayedMoveFunction move = MoveFileExA);
// Takes the last scheduled deletion of path off the list; 1 when there was one.
int WithdrawDelayedDeletion(CString path);
