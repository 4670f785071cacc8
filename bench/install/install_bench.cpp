// InstallFile with INSTALL_BY_VERSION against the system's VerInstallFileA on the same
// files, per file, in three cases: the installed file is up to date (same version and
// size), older (the source is newer: both copy), newer (neither copies).
//   install_bench [files per round] [rounds]
// Each round makes the installed files afresh for each contender (not timed) and times
// one pass over them; the contenders take turns going first. Prints the ratio of the
// medians InstallFile / VerInstallFileA with the rounds' spread, and how many files each
// replaced, so that a comparison where only one of them copied is not taken for like
// with like. Run it as bench/run does: the program and Wine's server on one CPU.
#include "bench/common/bench_clock.h"
#include "bench/common/bench_ratio.h"
#include "setup/install/file_install.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

std::string BenchLibrary(const char* name) {
    return test::WinPath(std::string(BENCH_LIB_DIR) + "/" + name + ".dll");
}

std::string FileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.dll", i);
    return name;
}

// A write time that no library built here has: a file that still carries it was not
// replaced.
FILETIME Marker() {
    FILETIME time;
    time.dwLowDateTime = 0x12345678;
    time.dwHighDateTime = 0x01C00000; // 1998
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

struct Case {
    const char* title;
    const char* source;    // library the sources are copies of
    const char* installed; // library the installed files are copies of
};

class Bench {
  public:
    Bench(const Case& c, int files) : m_case(c), m_files(files) {
        m_source = m_dir.Path() + "\\src";
        m_destination = m_dir.Path() + "\\dst";
        CreateDirectoryA(m_source.c_str(), nullptr);
        CreateDirectoryA(m_destination.c_str(), nullptr);
        for (int i = 0; i < files; ++i) {
            if (!CopyFileA(BenchLibrary(c.source).c_str(), Source(i).c_str(), FALSE)) {
                m_ok = false;
            }
        }
    }
    bool Ok() const { return m_ok; }

    // Seconds of one pass of InstallFile over freshly installed files.
    double TimeInstallFile() {
        MakeInstalled();
        int flag = 0;
        const double seconds = bench::Time([&] {
            for (int i = 0; i < m_files; ++i) {
                InstallFile(Source(i).c_str(), Destination(i).c_str(), INSTALL_BY_VERSION, &flag);
            }
        });
        m_installFileReplaced = Replaced();
        return seconds;
    }

    // Seconds of one pass of VerInstallFileA over freshly installed files, and of the
    // removal of the temporary copies it leaves where it does not install: that is the
    // caller's part of its work, and it gives the end state of InstallFile, which leaves
    // none. The removal is timed apart and added.
    double TimeVerInstallFile() {
        MakeInstalled();
        std::vector<std::string> temporaries;
        const double seconds = bench::Time([&] {
            for (int i = 0; i < m_files; ++i) {
                const std::string name = FileName(i);
                char temporary[MAX_PATH + 1] = {};
                UINT length = sizeof temporary;
                // The declaration takes writable texts; the function does not write them.
                std::string src = name, dst = name, srcDir = m_source, dstDir = m_destination,
                            curDir = m_destination;
                const DWORD answer = VerInstallFileA(0, &src[0], &dst[0], &srcDir[0], &dstDir[0],
                                                     &curDir[0], temporary, &length);
                ++m_answers[answer];
                if (answer & VIF_TEMPFILE) {
                    temporaries.push_back(m_destination + "\\" + temporary);
                }
            }
        });
        const double cleanup = bench::Time([&] {
            for (const std::string& path : temporaries) {
                DeleteFileA(path.c_str());
            }
        });
        m_cleanup.push_back(cleanup);
        m_verInstallReplaced = Replaced();
        return seconds + cleanup;
    }

    void Print(const std::vector<double>& ours, const std::vector<double>& theirs) const {
        const bench::Ratio r = bench::CompareRounds(ours, theirs);
        std::printf("%s, %d files a round:\n", m_case.title, m_files);
        std::printf("  InstallFile     %8.1f us per file, replaced %d of %d\n",
                    r.oursMedian / m_files * 1e6, m_installFileReplaced, m_files);
        std::printf("  VerInstallFileA %8.1f us per file, of which %.1f removing its temporary "
                    "copies; replaced %d of %d (answers:",
                    r.theirsMedian / m_files * 1e6, bench::Median(m_cleanup) / m_files * 1e6,
                    m_verInstallReplaced, m_files);
        for (const auto& answer : m_answers) {
            std::printf(" 0x%lx x%d", answer.first, answer.second);
        }
        std::printf(")\n");
        if (m_installFileReplaced != m_verInstallReplaced) {
            std::printf("  NOT LIKE FOR LIKE: VerInstallFileA %s where InstallFile %s\n",
                        m_verInstallReplaced ? "copied" : "did not copy",
                        m_installFileReplaced ? "copied" : "did not");
        }
        std::printf("  InstallFile / VerInstallFileA: %s\n",
                    bench::Describe(r, ours.size()).c_str());
    }

  private:
    std::string Source(int i) const { return m_source + "\\" + FileName(i); }
    std::string Destination(int i) const { return m_destination + "\\" + FileName(i); }

    void MakeInstalled() {
        const FILETIME marker = Marker();
        for (int i = 0; i < m_files; ++i) {
            if (!CopyFileA(BenchLibrary(m_case.installed).c_str(), Destination(i).c_str(), FALSE) ||
                !SetTime(Destination(i), marker)) {
                m_ok = false;
            }
        }
    }

    int Replaced() const {
        int replaced = 0;
        for (int i = 0; i < m_files; ++i) {
            replaced += HasTime(Destination(i), Marker()) ? 0 : 1;
        }
        return replaced;
    }

    const Case m_case;
    const int m_files;
    test::TempDir m_dir;
    std::string m_source;
    std::string m_destination;
    bool m_ok = true;
    int m_installFileReplaced = 0;
    int m_verInstallReplaced = 0;
    std::map<DWORD, int> m_answers; // VerInstallFileA's answers over all rounds
    std::vector<double> m_cleanup;  // seconds removing its temporary copies, per round
};

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 300;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (files <= 0 || rounds <= 0) {
        std::printf("usage: install_bench [files per round] [rounds]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const Case cases[] = {
        {"up to date (same version and size installed)", "benchold", "benchold"},
        {"newer source (older version installed)", "benchnew", "benchold"},
        {"older source (newer version installed)", "benchold", "benchnew"},
    };
    int failed = 0;
    for (const Case& c : cases) {
        Bench bench(c, files);
        std::vector<double> ours;
        std::vector<double> theirs;
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                ours.push_back(bench.TimeInstallFile());
                theirs.push_back(bench.TimeVerInstallFile());
            } else {
                theirs.push_back(bench.TimeVerInstallFile());
                ours.push_back(bench.TimeInstallFile());
            }
        }
        if (!bench.Ok()) {
            std::printf("%s: the files could not be made\n", c.title);
            failed = 1;
            continue;
        }
        bench.Print(ours, theirs);
    }
    return failed;
}
