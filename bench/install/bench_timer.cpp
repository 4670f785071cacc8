/*
 * Turns performance counter ticks into seconds, and ties a uniquely named directory to an object's
 * lifetime: the constructor claims the name, the destructor empties and removes the tree.
 */
#include "bench/install/bench_timer.h"

#include <windows.h>

#include <cstdio>

double Now() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

namespace {
// Works depth first, because RemoveDirectoryA removes only an empty directory.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string child = path + "\\" + name;
            // DeleteFileA refuses read-only files, so the attributes are reset first; data still
            // holds the old ones for the directory test.
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
}
} // namespace

ScratchDir::ScratchDir(const std::string& base) {
    std::string root = base;
    if (root.empty()) {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(sizeof temp, temp);
        root = temp;
    }
    if (!root.empty() && root.back() != '\\') {
        root += '\\';
    }
    // CreateDirectoryA fails on a name already taken, so creating doubles as the claim: process 42
    // tries bench_42_0, then bench_42_1.
    for (unsigned n = 0;; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "bench_%lu_%u", GetCurrentProcessId(), n);
        m_path = root + name;
        if (CreateDirectoryA(m_path.c_str(), nullptr)) {
            break;
        }
    }
}

ScratchDir::~ScratchDir() {
    RemoveTree(m_path);
}
