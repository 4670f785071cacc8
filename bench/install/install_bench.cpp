// InstallFile with INSTALL_BY_VERSION over files that are already up to date, against
// the system's VerInstallFileA on the same files: time per file and the ratio.
//   install_bench [files]
// Two cases: the installed file has the same version and size as the new one, and the
// installed file is newer.
#include "bench/common/bench_clock.h"
#include "setup/system/scoped_handle.h"
#include "tests/harness/test_support.h"
#include "setup/install/file_install.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::string BenchLibrary(const char* name) {
    return test::WinPath(std::string(BENCH_LIB_DIR) + "/" + name + ".dll");
}

std::string FileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.dll", i);
    return name;
}

FILETIME Marker() {
    FILETIME time;
    time.dwLowDateTime = 0x12345678;
    time.dwHighDateTime = 0x01C00000; // 1998, unlike the libraries' own times
    return time;
}

bool SetTime(const std::string& path, const FILETIME& time) {
    const ScopedFileHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    return file.IsValid() && SetFileTime(file.Get(), nullptr, nullptr, &time) != FALSE;
}

bool HasTime(const std::string& path, const FILETIME& time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
           CompareFileTime(&data.ftLastWriteTime, &time) == 0;
}

int RunCase(const char* title, const char* sourceLibrary, const char* installedLibrary, int files) {
    test::TempDir dir;
    const std::string sourceDir = dir.Path() + "\\src";
    const std::string destinationDir = dir.Path() + "\\dst";
    CreateDirectoryA(sourceDir.c_str(), nullptr);
    CreateDirectoryA(destinationDir.c_str(), nullptr);
    const FILETIME marker = Marker();
    for (int i = 0; i < files; ++i) {
        const std::string name = FileName(i);
        if (!CopyFileA(BenchLibrary(sourceLibrary).c_str(), (sourceDir + "\\" + name).c_str(),
                       FALSE) ||
            !CopyFileA(BenchLibrary(installedLibrary).c_str(),
                       (destinationDir + "\\" + name).c_str(), FALSE) ||
            !SetTime(destinationDir + "\\" + name, marker)) {
            std::printf("cannot make the files in %s\n", dir.Path().c_str());
            return 1;
        }
    }

    int flag = 0;
    int notCopied = 0;
    double start = bench::Now();
    for (int i = 0; i < files; ++i) {
        const std::string name = FileName(i);
        InstallFile((sourceDir + "\\" + name).c_str(), (destinationDir + "\\" + name).c_str(),
                    INSTALL_BY_VERSION, &flag);
    }
    const double installTime = bench::Now() - start;
    for (int i = 0; i < files; ++i) {
        notCopied += HasTime(destinationDir + "\\" + FileName(i), marker) ? 1 : 0;
    }

    std::map<DWORD, int> answers;
    start = bench::Now();
    for (int i = 0; i < files; ++i) {
        const std::string name = FileName(i);
        char temporary[MAX_PATH + 1] = {};
        UINT length = sizeof temporary;
        // The declaration takes writable texts; the function does not write them.
        std::string src = name, dst = name, srcDir = sourceDir, dstDir = destinationDir,
                    curDir = destinationDir;
        const DWORD answer = VerInstallFileA(0, &src[0], &dst[0], &srcDir[0], &dstDir[0],
                                             &curDir[0], temporary, &length);
        ++answers[answer];
        if (answer & VIF_TEMPFILE) {
            DeleteFileA((destinationDir + "\\" + temporary).c_str());
        }
    }
    const double verInstallTime = bench::Now() - start;

    std::printf("%s, %d files:\n", title, files);
    std::printf("  InstallFile     %8.1f us per file (%d of %d left uncopied)\n",
                installTime / files * 1e6, notCopied, files);
    std::printf("  VerInstallFileA %8.1f us per file (answers:", verInstallTime / files * 1e6);
    for (const auto& answer : answers) {
        std::printf(" 0x%lx x%d", answer.first, answer.second);
    }
    std::printf(")\n  ratio VerInstallFileA/InstallFile %.2f\n", verInstallTime / installTime);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (files <= 0) {
        return 1;
    }
    int failed = RunCase("same version, same size installed", "benchold", "benchold", files);
    failed |= RunCase("newer version installed", "benchold", "benchnew", files);
    return failed;
}
