// Functions bound at run time, for those that some Windows versions lack (IsWow64Process,
// the fiber-local storage calls) and those of a library loaded by path: the cast from
// GetProcAddress's FARPROC to the function's own type, written once. Header-only, like
// the owners beside it.
#pragma once

#include <windows.h>

#include <type_traits>

// name's export of module as Function (a pointer to a function of that signature), or
// null when module is null (ERROR_MOD_NOT_FOUND) or does not export name (the last error
// as GetProcAddress leaves it, ERROR_PROC_NOT_FOUND). The signature is the caller's word:
// nothing checks it against the export.
//     using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
//     const auto isWow64 = BoundFunction<IsWow64ProcessFn>(kernel32, "IsWow64Process");
//     if (isWow64 && isWow64(GetCurrentProcess(), &wow64)) ...
template <typename Function> Function BoundFunction(HMODULE module, const char* name) {
    static_assert(std::is_pointer<Function>::value &&
                      std::is_function<typename std::remove_pointer<Function>::type>::value,
                  "Function is a pointer to a function");
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Through void*: a direct cast between function types of other signatures draws
    // the compiler's warning, rightly for every other use.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// BoundFunction in moduleName, a module the process has loaded already (kernel32.dll,
// ntdll.dll); one that is not loaded is not loaded by this call: null.
//     LoadedModuleFunction<FlsAllocFn>("kernel32.dll", "FlsAlloc")
template <typename Function>
Function LoadedModuleFunction(const char* moduleName, const char* name) {
    return BoundFunction<Function>(GetModuleHandleA(moduleName), name);
}
