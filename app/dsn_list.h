// The data sources that a setup folder lists beside tamrock.exe, to be configured
// after its drivers: ODBCDsn.dat for the 32-bit set, ODBCDsn64.dat for the 64-bit one.
// The list is optional: without it nothing changes.
//
// One data source a line, empty lines skipped (a line comes whole, however long):
//     <scope>|<driver description>|<attributes>
// each field trimmed; scope "system" or "user" in any case; attributes "key=value"
// pairs separated by ";" (so that a value cannot hold ";"), each pair trimmed, empty
// pairs left out; one of them must be DSN=<name> (the key in any case). For example
//     system | Tamrock Sample Text Driver | DSN=Sales; Directory=C:\Data\Sales
//     user|Tamrock Sample Sheet Driver|DSN=My Sheets;ReadOnly=1
#pragma once

#include "framework/cstring.h"

#include <windows.h>

#include <vector>

inline constexpr char kDsnList32[] = "ODBCDsn.dat";
inline constexpr char kDsnList64[] = "ODBCDsn64.dat";

// The list of the set this program is built for.
#ifdef _WIN64
inline constexpr const char* kDsnListName = kDsnList64;
#else
inline constexpr const char* kDsnListName = kDsnList32;
#endif

enum class DsnScope { kSystem, kUser };

// One line of the list. A refused line (refusal not empty) is configured nowhere and
// counts as failed; of it only subject and refusal are sure, the other fields hold
// what could be read.
struct DataSourceEntry {
    DsnScope scope = DsnScope::kSystem;
    CString driver; // the driver's description, trimmed
    // The pairs as SQLConfigDataSource takes them: each zero-terminated, an empty
    // string after the last ("DSN=Sales\0Directory=C:\Data\0\0").
    std::vector<char> attributes;
    CString name;    // the value of DSN=, trimmed
    CString subject; // what the log names it by: the name, or the trimmed line without one
    CString refusal; // why the line is refused; empty when it is not
};

// Reads one line of the list (not an empty one). Refused, with its reason: a line that
// holds a zero byte, whose scope is neither system nor user, that names no driver, or
// whose attributes hold no DSN=<name>, or DSN= more than once.
//     " User | Drv | dsn = A ; ; X=1 " -> user, "Drv", "dsn = A\0X=1\0\0", name "A"
//     "global|Drv|DSN=A"               -> refused "the scope is neither system nor user",
//                                         subject "A"
//     "system|Drv|X=1"                 -> refused, subject "system|Drv|X=1"
// A line that holds a zero byte has no name: its subject is the trimmed line.
DataSourceEntry ParseDataSourceLine(const CString& line);

struct DataSourceList {
    enum State {
        kAbsent,     // no such file: nothing to configure
        kRead,       // every line read into entries
        kUnreadable, // there, but it could not be opened or held in memory (error says why)
    };
    State state = kAbsent;
    DWORD error = ERROR_SUCCESS; // the Windows error of kUnreadable
    std::vector<DataSourceEntry> entries;
};

// Reads the list at path with the library's line reader, as the other lists are read
// (text mode, no message pump), joining the pieces of a line longer than a piece.
DataSourceList ReadDataSourceList(const CString& path);

// Whether a data source's driver (from the list) names the driver of an ODBCSrce.dat
// line's description: both trimmed, case ignored. ("Tam Driver ", " tam driver") -> true
bool SameDriverDescription(const CString& dataSourceDriver, const CString& description);

// "system" or "user", as the log's scope item shows it.
const char* DsnScopeText(DsnScope scope);
// The SQLConfigDataSource request that adds (ODBC_ADD_SYS_DSN, ODBC_ADD_DSN) or removes
// (ODBC_REMOVE_SYS_DSN, ODBC_REMOVE_DSN) a data source of scope.
WORD DsnAddRequest(DsnScope scope);
WORD DsnRemoveRequest(DsnScope scope);
// The attributes of a removal: "DSN=<name>\0\0".
std::vector<char> DsnRemovalAttributes(const CString& name);
