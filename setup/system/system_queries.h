// Small questions to the system: a floating-point processor, the file status of a file
// in the system directory, and access to the service control manager.
#pragma once

#include "framework/cstring.h"

#include <sys/stat.h>

// 1 if HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\FloatingPointProcessor opens with
// full access and has a subkey (one per floating-point processor), else 0.
int HasFloatingPointProcessor();
// Fills record with the stat of the system directory's file name; 1 when it was filled.
// 0 for a null record (ERROR_INVALID_PARAMETER) and for a file that cannot be examined,
// which leaves the record as it was (ERROR_FILE_NOT_FOUND for a missing file).
int GetSystemFileStatus(CString fileName, struct stat* record);
// 1 on every platform but Windows NT (without asking the system); on Windows NT 1 if
// the local service control manager opens for reading, writing and executing, else 0
// with OpenSCManagerA's last error kept.
int CanOpenServiceManager();
