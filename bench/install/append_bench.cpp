// AppendFile against CopyFileA on one large file (256 MB unless the first argument
// gives another size in MB): throughput of each and their ratio, in the same run.
//   append_bench [megabytes] [directory]
#include "bench/common/bench_clock.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"
#include "setup/install/file_install.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes whole 1 MB blocks, so the file has exactly the asked size only when bytes is a multiple
// of 1 << 20, as main's shift makes it. Zero bytes gives an empty file and true.
bool WriteSource(const std::string& path, unsigned long long bytes) {
    const ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        return false;
    }
    std::vector<char> block(1 << 20);
    // i * 31 alone would repeat every 256 bytes; i / 4093 shifts the pattern by one every 4093
    // bytes. At i = 4093 the low byte is 163 + 1 = 164.
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 31 + i / 4093);
    }
    bool ok = true;
    for (unsigned long long done = 0; ok && done < bytes; done += block.size()) {
        DWORD written = 0;
        ok = WriteFile(file.Get(), block.data(), static_cast<DWORD>(block.size()), &written,
                       nullptr) &&
             written == block.size();
    }
    return ok;
}

// A file that cannot be queried counts as 0 bytes, which fails main's comparison for any nonzero
// size. The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
unsigned long long SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const unsigned long long bytes = megabytes << 20;
    test::TempDir dir(argc > 2 ? argv[2] : "");
    const std::string source = dir.Path() + "\\source.bin";
    const std::string appended = dir.Path() + "\\appended.bin";
    const std::string copied = dir.Path() + "\\copied.bin";
    if (!WriteSource(source, bytes)) {
        std::printf("cannot write %llu MB in %s\n", megabytes, dir.Path().c_str());
        return 1;
    }
    const int rounds = 3;
    std::vector<double> appendTimes;
    std::vector<double> copyTimes;
    for (int round = 0; round < rounds; ++round) {
        // Deleted before the clock starts: the round expects the output to hold exactly one copy
        // of the source, and the removal must not count as append time.
        DeleteFileA(appended.c_str());
        double start = bench::Now();
        const int appendResult = AppendFile(source.c_str(), appended.c_str());
        appendTimes.push_back(bench::Now() - start);

        // CopyFileA would overwrite an existing file; deleting it first makes both contenders
        // start each round without a destination.
        DeleteFileA(copied.c_str());
        start = bench::Now();
        const BOOL copyResult = CopyFileA(source.c_str(), copied.c_str(), FALSE);
        copyTimes.push_back(bench::Now() - start);

        if (appendResult != 1 || !copyResult || SizeOf(appended) != bytes ||
            SizeOf(copied) != bytes) {
            std::printf("round %d failed: AppendFile %d, CopyFileA %d\n", round, appendResult,
                        copyResult);
            return 1;
        }
        std::printf("round %d: AppendFile %.3f s (%.0f MB/s), CopyFileA %.3f s (%.0f MB/s)\n",
                    round + 1, appendTimes.back(), megabytes / appendTimes.back(), copyTimes.back(),
                    megabytes / copyTimes.back());
    }
    const double bestAppend = bench::Best(appendTimes);
    const double bestCopy = bench::Best(copyTimes);
    // Throughput is the inverse of time, so the ratio AppendFile/CopyFileA puts the copy's seconds
    // on top: for 256 MB, 0.5 s against 0.4 s is 512 against 640 MB/s, 0.80.
    std::printf("%llu MB, best of %d: AppendFile %.0f MB/s, CopyFileA %.0f MB/s, "
                "throughput ratio AppendFile/CopyFileA %.2f\n",
                megabytes, rounds, megabytes / bestAppend, megabytes / bestCopy,
                bestCopy / bestAppend);
    return 0;
}
