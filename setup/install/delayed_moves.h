// Delayed moves: the system's list of file operations that Windows NT carries out at
// its next start (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT alone). The list is the
// value PendingFileRenameOperations of HKLM\System\CurrentControlSet\Control\Session
// Manager: pairs of NT paths ("\??\C:\dir\file"), the existing file and its new name,
// an empty new name for a deletion.
#pragma once

#include "framework/cstring.h"

#include <windows.h>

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
