// Registry access for the setup library: root-key names, string and 4-byte number
// values, deletion of values and keys, and listing of subkeys and values.
//
// Two layers. The first works on a key the caller has opened and closes nothing. The
// second takes a root key and a value path, opens or creates the key itself
// (KEY_ALL_ACCESS) and closes it again. A value path is "key path\value name", split
// at its last backslash:
//     "Software\Tool\Version" -> key "Software\Tool", value "Version"
//     "Version"               -> the value "Version" of the root key itself
//     "Software\Tool\"        -> the default (unnamed) value of "Software\Tool"
//
// Results are 1 for success and 0 for failure, or empty text on failure. On a failure
// GetLastError() gives its reason: the registry's error code (ERROR_FILE_NOT_FOUND for
// a missing key or value, ERROR_MORE_DATA for data over 255 bytes, ERROR_INVALID_DATA
// for a value that is not a 4-byte number where one is asked for).
#pragma once

#include "framework/cstring.h"
#include "framework/cstring_array.h"

#include <windows.h>

#include <string>
#include <vector>

// Value data is read with room for 255 bytes; a longer value is not read at all.
constexpr DWORD REG_VALUE_CAPACITY = 255;
// Subkey and value names are read with room for 260 characters, the zero included;
// an enumeration stops at a longer name.
constexpr DWORD REG_NAME_CAPACITY = 260;

// Sets rootKey to the predefined key named by name, trimmed and compared exactly
// ("HKEY_CLASSES_ROOT" ... "HKEY_DYN_DATA"); 1 if recognised, else rootKey is null
// and 0. ParseRootKeyName(key, " HKEY_USERS ") == 1; (key, "hkey_users") == 0.
int ParseRootKeyName(HKEY& rootKey, CString name);
// Sets name to the text of a predefined root key; any other handle leaves name empty.
// 1 when name was set, else 0.
int GetRootKeyName(HKEY rootKey, CString& name);

// The value's text, trimmed at both ends; empty on any failure (missing key or value,
// data of 256 bytes or more).
CString ReadRegString(HKEY rootKey, CString valuePath);
// Sets a string value (REG_SZ), creating the key and any missing keys above it first.
// 1 if the value was set, else 0.
int WriteRegString(HKEY rootKey, CString valuePath, CString data);
// 1 if the value was deleted, else 0.
int DeleteRegValue(HKEY rootKey, CString valuePath);
// Deletes the key keyPath below rootKey; 1 if it was deleted, else 0.
// - withSubkeys 0: a key that has subkeys is refused (0) on the Windows 95 family and
//   on Windows NT (on Win32s the system's own deletion decides).
// - withSubkeys 1: its subkeys go too (on Windows NT depth first, each subkey's path
//   made by JoinPath; a subkey whose name JoinPath changes, such as " x", is left,
//   and then the key itself stays too and the result is 0).
// An empty key path, or one ending with a backslash, deletes nothing and gives 0 (last
// error ERROR_INVALID_PARAMETER): it names no key of its own, and the parent or root
// key is never deleted in its place. A refused key gives ERROR_ACCESS_DENIED.
int DeleteRegKey(HKEY rootKey, CString keyPath, int withSubkeys);

// The text of the value of an open key, up to its first zero byte, trimmed; the type is
// not looked at (REG_EXPAND_SZ comes back unexpanded). Empty on failure.
CString QueryRegString(HKEY key, CString valueName);
// 1 and number set if the value is REG_DWORD or REG_BINARY of exactly 4 bytes (least
// significant first: bytes 01 02 00 00 give 513); else 0 and number untouched.
int QueryRegDword(HKEY key, CString valueName, DWORD& number);
// The low byte of each 16-bit unit of the value, in order: the bytes "A\0B\0\0\0" give
// the three characters 'A', 'B', '\0' (a stored terminating zero unit stays as a zero
// character at the end). Empty on failure.
CString QueryRegWideString(HKEY key, CString valueName);
// The strings of a REG_MULTI_SZ value of an open key, read as UTF-16 (no character is
// lost to the code page) and sized from the value, whatever its length: every string
// that a zero ends, empty ones included, in order, then the text after the last zero
// if the data does not end with one. The zero that closes a list thus comes out as a
// last empty string:
//     L"a\0\0b\0\0" -> {L"a", L"", L"b", L""}
// 1 and strings set; else 0 and strings empty: a missing value (ERROR_FILE_NOT_FOUND),
// one of another type (ERROR_INVALID_DATATYPE), one too large for memory
// (ERROR_NOT_ENOUGH_MEMORY).
int QueryRegMultiString(HKEY key, const wchar_t* valueName, std::vector<std::wstring>& strings);
// Sets a REG_MULTI_SZ value: each string with its zero, then the zero that closes the
// list, so that QueryRegMultiString gives the strings back and one empty string more.
// 1 on success, else 0.
int SetRegMultiString(HKEY key, const wchar_t* valueName, const std::vector<std::wstring>& strings);
// Sets a REG_SZ value with its terminating zero. 1 on success, else 0.
int SetRegString(HKEY key, CString valueName, CString data);
// Sets a REG_DWORD value (4 bytes, least significant first). 1 on success, else 0.
int SetRegDword(HKEY key, CString valueName, DWORD number);
// Empties names, then appends the name of each subkey (or value) in the system's
// order, up to the first name that cannot be read. GetLastError() then gives why the
// listing ended: ERROR_NO_MORE_ITEMS when it reached the end.
void EnumRegSubkeys(HKEY key, CStringArray& names);
void EnumRegValueNames(HKEY key, CStringArray& names);
// How many value names EnumRegValueNames would list.
int CountRegValues(HKEY key);
