// The two functions of the ODBC installer library that tamrock calls, bound at run
// time on the first call of either one.
//
// The library is loaded by its full path, the system directory joined with
// "odbccp32.dll": a bare name would let a library of that name beside the program or
// in the current directory be loaded instead. When the library cannot be loaded or
// lacks the function, the call shows nothing and reports FALSE, as a failing call
// would.
#pragma once

#include <windows.h>

// SQLInstallDriverManager of the ODBC installer library: TRUE when the Driver Manager
// is installed; its directory goes to path (room for pathMax characters).
BOOL OdbcInstallDriverManager(LPSTR path, WORD pathMax, WORD* pathOut);
// SQLInstallDriver: with infFile null, driver is a keyword list (description, then
// "key=value" strings, each zero-terminated, ended by an empty string); with infFile,
// driver is the description of a driver that infFile describes. TRUE when registered.
BOOL OdbcInstallDriver(LPCSTR infFile, LPCSTR driver, LPSTR path, WORD pathMax, WORD* pathOut);
