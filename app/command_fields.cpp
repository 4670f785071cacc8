// Reading tamrock's command line into its fields, its options and its role in a run of
// both sets.
#include "app/command_fields.h"

#include "setup/text/str_helpers.h"

#include <cstdlib>

CommandLine ReadCommandLine(const CString& tail) {
    CommandLine line;
    line.fields.sourceDir = StrField(tail, "|", 1);
    line.fields.adminDir = StrField(tail, "|", 2);
    line.fields.iniPath = StrField(tail, "|", 3);
    line.options = ReadDeploymentOptions(StrField(tail, "|", 4));
    line.role = ReadSetRole(tail);
    return line;
}

SetRole ReadSetRole(const CString& tail) {
    SetRole role;
#ifdef _WIN64
    if (StrField(tail, "|", 5) != CString(kX64ChildMark)) {
        return role;
    }
    role.child = true;
    role.listDir = StrField(tail, "|", 6);
    role.takeBackOnly = StrField(tail, "|", 8) == CString(kX64TakeBackMark);
    const CString log = StrField(tail, "|", 7);
    if (!log.IsEmpty()) {
        // Handle values are 32-bit numbers in both bitnesses.
        role.log = reinterpret_cast<HANDLE>(
            static_cast<ULONG_PTR>(std::strtoul(static_cast<const char*>(log), nullptr, 10)));
    }
#else
    static_cast<void>(tail);
#endif
    return role;
}
