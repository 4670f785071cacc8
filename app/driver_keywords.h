// The keyword form of a driver line of ODBCSrce.dat (and ODBCSrce64.dat):
// "description|attribute text", where the later bars of the attribute text separate
// keyword strings, as the ODBC configuration tools' own syntax does:
//     "Acc|Driver=a.dll|Setup=as.dll|APILevel=1"
// registers Driver, Setup and APILevel. A line with one bar passes its attribute text
// as one string, exactly as before several keywords were read.
#pragma once

#include "framework/cstring.h"

#include <vector>

// The keyword strings of attribute text (what follows the description's bar), in
// order, untrimmed: the text split at every "|", an empty string between two bars (or
// at either end) left out. Text without a bar is one string, even when empty, so that
// every line passes at least one:
//     "Driver=a.dll|Setup=as.dll"  -> {"Driver=a.dll", "Setup=as.dll"}
//     " Driver=a.dll "             -> {" Driver=a.dll "}     (blanks kept)
//     "Driver=a.dll||APILevel=1|"  -> {"Driver=a.dll", "APILevel=1"}
//     ""  and  "|"                 -> {""}
std::vector<CString> DriverKeywordStrings(const CString& attributeText);

// The strings as the ODBC installer takes a list of them: each zero-terminated, then an
// empty string. {"a", "b"} -> "a\0b\0\0"; {} -> "\0".
std::vector<char> ZeroSeparatedList(const std::vector<CString>& strings);

// The bytes SQLInstallDriver takes in its keyword form: description, each of
// DriverKeywordStrings, and an empty string, each zero-terminated. The log's keywords
// item shows these bytes (each zero as %00), so it shows every string.
//     ("d", "Driver=a.dll|Setup=as.dll") -> "d\0Driver=a.dll\0Setup=as.dll\0\0"
//     ("d", "")                          -> "d\0\0\0"
std::vector<char> DriverKeywordList(const CString& description, const CString& attributeText);

// DriverKeywordStrings as one zero-separated list ended by an empty string, as
// DriverFiles (the /PREFLIGHT check) reads the keyword strings:
//     "Driver=a.dll|Setup=as.dll" -> "Driver=a.dll\0Setup=as.dll\0\0"
CString DriverAttributeList(const CString& attributeText);
