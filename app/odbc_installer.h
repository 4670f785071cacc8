// The functions of the ODBC installer library that tamrock calls, bound at run time on
// the first call of any of them.
//
// The library is loaded by its full path, the system directory joined with
// "odbccp32.dll": a bare name would let a library of that name beside the program or
// in the current directory be loaded instead. When the library cannot be loaded or
// lacks the function, the call shows nothing and reports failure, as a failing call
// would (FALSE, or SQL_ERROR for SQLInstallerError).
#pragma once

#include "framework/cstring.h"

#include <windows.h>

#include <vector>

// SQLInstallDriverManager of the ODBC installer library: TRUE when the Driver Manager
// is installed; its directory goes to path (room for pathMax characters).
BOOL OdbcInstallDriverManager(LPSTR path, WORD pathMax, WORD* pathOut);
// SQLInstallDriver: with infFile null, driver is a keyword list (description, then
// "key=value" strings, each zero-terminated, ended by an empty string); with infFile,
// driver is the description of a driver that infFile describes. TRUE when registered.
BOOL OdbcInstallDriver(LPCSTR infFile, LPCSTR driver, LPSTR path, WORD pathMax, WORD* pathOut);
// SQLInstallerError: error number errorIndex (1 to 8) of the last installer call, its
// code and its message (room for messageMax bytes, the zero included; *messageLength
// gets the whole length). SQL_SUCCESS, SQL_SUCCESS_WITH_INFO when the message was cut,
// SQL_NO_DATA when there is no such error, SQL_ERROR.
short OdbcInstallerError(WORD errorIndex, DWORD* errorCode, LPSTR message, WORD messageMax,
                         WORD* messageLength);

struct OdbcInstallerErrorRecord {
    DWORD code = 0;
    CString message;
};
// Every error the installer keeps for its last call, in order, each message whole
// (the buffer grows to the length the installer reports). Empty when there is none or
// the library cannot tell.
std::vector<OdbcInstallerErrorRecord> ReadOdbcInstallerErrors();
