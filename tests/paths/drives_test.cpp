#include "setup/paths/drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kLetters = 26;

DWORD Bit(char letter) {
    return 1u << (letter - 'A');
}

std::string DeviceName(char letter) {
    return std::string(1, letter) + ":";
}

// The current target of a drive letter's definition, or empty when it has none.
std::string DriveTarget(char letter) {
    std::vector<char> buffer(1024);
    for (;;) {
        const DWORD length = QueryDosDeviceA(DeviceName(letter).c_str(), buffer.data(),
                                             static_cast<DWORD>(buffer.size()));
        if (length != 0) {
            return buffer.data(); // the first of the list is the one in force
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Removes every definition of a letter; false when one would not go.
bool RemoveDrive(char letter) {
    for (int i = 0; i < 16 && !DriveTarget(letter).empty(); ++i) {
        if (!DefineDosDeviceA(DDD_REMOVE_DEFINITION, DeviceName(letter).c_str(), nullptr)) {
            return false;
        }
    }
    return DriveTarget(letter).empty();
}

// Makes exactly the given letters the drives of the prefix, and puts every letter back as
// it was when it goes. Wine's drives are the links of the prefix's dosdevices folder as
// its server loaded them at start; DefineDosDeviceA changes that live set (as subst
// does) for every process of the prefix, so the tests that use it run alone.
class DriveLetters {
  public:
    explicit DriveLetters(const std::string& inUse) {
        for (int i = 0; i < kLetters; ++i) {
            m_original[i] = DriveTarget(static_cast<char>('A' + i));
        }
        for (int i = 0; i < kLetters; ++i) {
            const char letter = static_cast<char>('A' + i);
            const bool wanted = inUse.find(letter) != std::string::npos;
            if (wanted && m_original[i].empty()) {
                DefineDosDeviceA(DDD_RAW_TARGET_PATH, DeviceName(letter).c_str(),
                                 "\\Device\\HarddiskVolume1");
            } else if (!wanted && !m_original[i].empty()) {
                RemoveDrive(letter);
            }
        }
    }
    ~DriveLetters() {
        for (int i = 0; i < kLetters; ++i) {
            const char letter = static_cast<char>('A' + i);
            if (DriveTarget(letter) == m_original[i]) {
                continue;
            }
            RemoveDrive(letter);
            if (!m_original[i].empty()) {
                DefineDosDeviceA(DDD_RAW_TARGET_PATH, DeviceName(letter).c_str(),
                                 m_original[i].c_str());
            }
        }
    }
    DriveLetters(const DriveLetters&) = delete;
    DriveLetters& operator=(const DriveLetters&) = delete;

    static DWORD Mask(const std::string& letters) {
        DWORD mask = 0;
        for (char letter : letters) {
            mask |= Bit(letter);
        }
        return mask;
    }

  private:
    std::string m_original[kLetters];
};

TEST(DriveLetters, FirstFreeLetterFromFOnLettersThePrefixHas) {
    const DWORD before = GetLogicalDrives();
    {
        const std::string inUse = "ACDEF";
        DriveLetters drives(inUse);
        ASSERT_EQ(GetLogicalDrives(), DriveLetters::Mask(inUse)) << "drives could not be set";
        EXPECT_STREQ(GetFreeDriveLetter(), "G");
        EXPECT_NE(IsDriveInUse('d'), 0u);
        EXPECT_EQ(IsDriveInUse('d'), IsDriveInUse('D'));
        EXPECT_EQ(IsDriveInUse('D'), Bit('D'));
        EXPECT_EQ(IsDriveInUse('b'), 0u);
        EXPECT_EQ(IsDriveInUse('g'), 0u);
        EXPECT_EQ(IsDriveInUse('1'), 0u);
    }
    {
        const std::string inUse = "CFGHIJKLMNOPQRSTUVWXYZ"; // A, B, D and E free
        DriveLetters drives(inUse);
        ASSERT_EQ(GetLogicalDrives(), DriveLetters::Mask(inUse)) << "drives could not be set";
        EXPECT_STREQ(GetFreeDriveLetter(), "");
        EXPECT_EQ(IsDriveInUse('z'), Bit('Z'));
    }
    {
        const std::string inUse = "CFGHIJKLMNOPQRSTUVWXY"; // only Z free from F on
        DriveLetters drives(inUse);
        ASSERT_EQ(GetLogicalDrives(), DriveLetters::Mask(inUse)) << "drives could not be set";
        EXPECT_STREQ(GetFreeDriveLetter(), "Z");
    }
    EXPECT_EQ(GetLogicalDrives(), before) << "the prefix's drives were not put back";
}

// The system's figure for the caller, in bytes.
double SystemFreeBytes(const char* root) {
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) {
        ADD_FAILURE() << "GetDiskFreeSpaceExA(" << root << ") failed: " << GetLastError();
        return -1;
    }
    return static_cast<double>(available.QuadPart);
}

TEST(GetDiskFreeBytes, TrueFreeSpaceOfDriveC) {
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                  &totalClusters));
    const double cluster = static_cast<double>(sectorsPerCluster) * bytesPerSector;
    if (SystemFreeBytes("C:\\") < 8.0 * 1024 * 1024 * 1024) {
        GTEST_SKIP() << "drive C: has too little free space to show that the figure does not "
                     << "wrap at 4 GB";
    }
    for (const char* root : {"C:", "C:\\", "c:\\\\"}) {
        // Other programs write to the same disk meanwhile, and free again what they wrote
        // (compilers' temporary files): the figure must lie between the system's before
        // and after it, up to a cluster, at a moment when the disk was quiet (before equal
        // to after). A write and its removal between the reads can spoil one moment, so a
        // few are tried; a figure of the wrong size (wrapped, wrong units) is off in each.
        double before = 0;
        double ours = 0;
        double after = 0;
        auto agrees = [&] {
            return before == after && ours >= before - cluster && ours <= before + cluster;
        };
        constexpr int kTries = 50;
        for (int attempt = 0; attempt < kTries && (attempt == 0 || !agrees()); ++attempt) {
            before = SystemFreeBytes(root);
            ours = GetDiskFreeBytes(root);
            after = SystemFreeBytes(root);
        }
        EXPECT_GE(ours, std::min(before, after) - cluster) << root << " " << before << " " << after;
        EXPECT_LE(ours, std::max(before, after) + cluster) << root << " " << before << " " << after;
    }
}

TEST(GetDiskFreeBytes, ZeroWhenTheSystemCannotTell) {
    ASSERT_EQ(GetLogicalDrives() & Bit('Q'), 0u) << "the test needs drive Q: to be absent";
    for (const char* root : {"Q:", "\\\\server\\share\\", "", "not a drive"}) {
        EXPECT_EQ(GetDiskFreeBytes(root), 0.0) << "[" << root << "]";
    }
}

TEST(GetDiskFreeBytes, EveryZeroHasItsReason) {
    ASSERT_EQ(GetLogicalDrives() & Bit('Q'), 0u) << "the test needs drive Q: to be absent";
    struct Case {
        const char* path;
        DWORD error;
    };
    // Only a drive's root is asked about; a missing drive is the system's to explain.
    const Case cases[] = {
        {"", ERROR_INVALID_NAME},
        {"  ", ERROR_INVALID_NAME},
        {"C:\\windows", ERROR_INVALID_NAME},
        {"C:\\windows\\", ERROR_INVALID_NAME},
        {"C:\\windows\\system32\\kernel32.dll", ERROR_INVALID_NAME},
        {"\\\\server\\share\\", ERROR_INVALID_NAME},
        {"AB:\\", ERROR_INVALID_NAME},
        {"not a drive", ERROR_INVALID_NAME},
        {"Q:\\", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(GetDiskFreeBytes(c.path), 0.0) << "[" << c.path << "]";
        EXPECT_EQ(GetLastError(), c.error) << "[" << c.path << "]";
    }
    // A root's figure comes with the last error 0, so that a full drive's 0 is no failure.
    for (const char* root : {"C:", "C:\\", "c:\\\\"}) {
        SetLastError(0xDEADBEEF);
        EXPECT_GT(GetDiskFreeBytes(root), 0.0) << root;
        EXPECT_EQ(GetLastError(), 0u) << root;
    }
}

TEST(GetSizeOnDisk, WholeClustersOrTheSizeUnchanged) {
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                  &totalClusters));
    ASSERT_EQ(GetLogicalDrives() & Bit('Q'), 0u) << "the test needs drive Q: to be absent";
    const DWORD cluster = sectorsPerCluster * bytesPerSector;
    struct Case {
        const char* path;
        DWORD size;
        int result;
        DWORD stored;
    };
    const Case cases[] = {
        {"C:\\file.dat", 0, 1, cluster},
        {"C:\\file.dat", 1, 1, cluster},
        {"C:\\file.dat", cluster - 1, 1, cluster},
        {"C:\\file.dat", cluster, 1, 2 * cluster},
        {"c:\\dir\\file.dat", 3 * cluster + 1, 1, 4 * cluster},
        {"C:", 5, 1, cluster},
        // The largest size whose rounding still fits in 32 bits, and the first that does not.
        {"C:\\big.dat", 0u - cluster - 1, 1, 0u - cluster},
        {"C:\\big.dat", 0u - cluster, 0, 0u - cluster},
        {"C:\\big.dat", 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
        {"\\\\server\\share\\file.dat", 1000, 0, 1000},
        {"dir\\file.dat", 1000, 0, 1000},
        {"Q:\\file.dat", 1000, 0, 1000},
    };
    for (const Case& c : cases) {
        DWORD stored = 0xDEADBEEF;
        EXPECT_EQ(GetSizeOnDisk(c.path, c.size, &stored), c.result)
            << c.path << " size " << c.size << " cluster " << cluster;
        EXPECT_EQ(stored, c.stored) << c.path << " size " << c.size << " cluster " << cluster;
    }
}

TEST(GetSizeOnDisk, FailureKeepsItsReason) {
    DWORD stored = 0;
    SetLastError(0);
    EXPECT_EQ(GetSizeOnDisk("\\\\server\\share\\file.dat", 7, &stored), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DRIVE));
    SetLastError(0);
    EXPECT_EQ(GetSizeOnDisk("C:\\big.dat", 0xFFFFFFFFu, &stored), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ARITHMETIC_OVERFLOW));
}

TEST(IsDriveRoot, EmptyOrNothingButADriveRoot) {
    struct Case {
        const char* path;
        int expected;
    };
    const Case cases[] = {
        {"", 1},
        {"C:", 1},
        {"C:\\", 1},
        {"C:\\\\", 1},
        {" C: ", 1},
        {"C:\\ \\", 1},
        {"AB:\\", 1},
        {"C:\\WINDOWS", 0},
        {"C:x", 0},
        {"dir", 0},
        {"\\\\server\\share", 0},
        {"\\", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDriveRoot(c.path), c.expected) << "[" << c.path << "]";
    }
}

TEST(FormatSize, ThresholdsAtOneAndTenMegabytes) {
    struct Case {
        double bytes;
        const char* expected;
    };
    const double MB = 1024.0 * 1024.0;
    const Case cases[] = {
        {0, "0 KB"},
        {1023, "1 KB"},
        {512 * 1024, "512 KB"},
        {MB - 1, "1024 KB"}, // just under a megabyte is still kilobytes
        {MB, "1.0 MB"},
        {1.5 * MB, "1.5 MB"},
        {3 * MB, "3.0 MB"},
        {10 * MB - 1, "10.0 MB"},
        {10 * MB, "10 MB"},
        {11 * MB, "11 MB"},
        {50 * MB, "50 MB"},
        {5000 * MB, "5000 MB"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FormatSize(c.bytes), c.expected) << c.bytes << " bytes";
        EXPECT_STREQ(FormatSizeAdjusted(c.bytes), c.expected) << c.bytes << " bytes, adjusted";
    }
}

} // namespace
