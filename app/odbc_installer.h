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
// SQLGetInstalledDrivers: the descriptions of the installed drivers into buffer (room for
// bufferMax bytes), each zero-terminated, an empty one after the last; *bufferOut gets
// the bytes written (bufferMax when the list was cut). TRUE on success.
BOOL OdbcGetInstalledDrivers(LPSTR buffer, WORD bufferMax, WORD* bufferOut);
// SQLConfigDriver: hands request (ODBC_REMOVE_DRIVER, ...) for the driver to its setup
// library, args to that library's own arguments (null: none); its message goes to message
// (room for messageMax bytes). TRUE when the setup library did it.
BOOL OdbcConfigDriver(HWND parent, WORD request, LPCSTR driver, LPCSTR args, LPSTR message,
                      WORD messageMax, WORD* messageOut);
// SQLRemoveDriver: lowers the driver's usage count by one and removes the driver at 0,
// with its data sources when removeDsn is TRUE; *usageCount gets the count left.
BOOL OdbcRemoveDriver(LPCSTR driver, BOOL removeDsn, DWORD* usageCount);
// SQLRemoveDriverManager: lowers the Driver Manager's usage count by one; *usageCount
// gets the count left. Its files are not touched.
BOOL OdbcRemoveDriverManager(DWORD* usageCount);

struct OdbcInstallerErrorRecord {
    DWORD code = 0;
    CString message;
};
// Every error the installer keeps for its last call, in order, each message whole
// (the buffer grows to the length the installer reports). Empty when there is none or
// the library cannot tell.
std::vector<OdbcInstallerErrorRecord> ReadOdbcInstallerErrors();

// The descriptions of every installed driver, each whole (the buffer grows up to the
// installer's 64 KB; a list longer than that loses its last, cut name). True when the
// installer answered; an installer that keeps no list of drivers at all (its error
// ODBC_ERROR_COMPONENT_NOT_FOUND) lists none: true, descriptions empty. False when it
// cannot tell, descriptions empty: its errors are those of the failed call.
bool ReadInstalledOdbcDrivers(std::vector<CString>& descriptions);

// The Setup value of an installed driver as the ODBC installer keeps it (the value of
// HKLM\Software\ODBC\ODBCINST.INI\<description>, in this program's registry view), whole;
// empty when the driver has none.
CString ReadOdbcDriverSetup(const CString& description);

// The UsageCount value of an installed driver as the ODBC installer keeps it (in the same
// key, this program's view): how many installs count on it. True with *count when the
// value is there as a number (REG_DWORD); false when the key or the value is missing or
// holds something else, *count unchanged.
bool ReadOdbcDriverUsageCount(const CString& description, DWORD* count);

// SQLConfigDataSource: hands request (ODBC_ADD_SYS_DSN, ODBC_ADD_DSN, ODBC_REMOVE_SYS_DSN,
// ODBC_REMOVE_DSN, ...) for a data source of driver (its description) to the driver's
// setup library, with attributes: "key=value" strings, each zero-terminated, ended by an
// empty string ("DSN=Sales\0Directory=C:\Data\0\0"). TRUE when the setup library did it;
// after FALSE the installer's errors say why (ReadOdbcInstallerErrors).
BOOL OdbcConfigDataSource(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes);

// The value name (Driver, Setup, ...) of an installed driver's key, read as ReadOdbcDriverSetup
// reads Setup: whole, empty when the key or the value is missing or holds no text.
CString ReadOdbcDriverValue(const CString& description, const char* name);

// Whether the installer library could be loaded from the system directory (on the first
// call of any of these functions; one attempt per process). Nothing is called in it.
bool OdbcInstallerPresent();
