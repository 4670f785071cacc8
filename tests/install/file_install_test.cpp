/*
 * Checks how files are installed, appended and queried, by running the calls on real files in a
 * scratch directory and comparing bytes, attributes, result codes and the restart flag afterwards.
 * Most tests walk a table: each row sets up a source and a destination, makes one call and states
 * what the destination must hold. Since a call returns 1 both when it copies and when it rightly
 * keeps the old file, the bytes on disk and not the result show which happened. Rows of a table
 * share one directory and often one destination path, so each loop must first undo what the row
 * before left there, unless leftovers cannot change the outcome.
 */
#include "setup/install/file_install.h"

#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using install_test::Fixture;
using install_test::SetWriteTime;

// Holds the read-only and system bits as well as the hidden one. CopyFileA refuses to overwrite a
// destination that is read-only or hidden, so a file left with these bits would also block the
// setup of the next row.
constexpr DWORD kHiddenBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// A missing or unreadable file gives the same empty string as an empty one, so a test that must
// tell them apart also asks PathExists.
std::string Bytes(const std::string& path) {
    return test::ReadFileBytes(path);
}

// For a missing file the system returns INVALID_FILE_ATTRIBUTES, which has all bits set, so a
// check that the hidden bits are gone fails when the file itself has vanished.
DWORD Attributes(const std::string& path) {
    return GetFileAttributesA(path.c_str());
}

// Makes bytes that show up lost, repeated or swapped blocks. The term i * 7 alone repeats after
// 256 bytes, so every 64 KB block would look the same; i / 251 shifts the pattern, and a byte
// 65536 places further on differs by 5 or 6 (261 or 262 modulo 256). Different seeds keep old and
// added content apart.
std::string Block(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    }
    return bytes;
}

// One installation: source fixture (or missing), destination fixture (or missing).
struct Outcome {
    int result;
    // Found by comparing the destination with the source after the call, so it means something
    // only when the two fixtures differ in content.
    bool copied;
    bool untouched; // the destination still holds what it held
};

// Puts the wanted fixture in place as the destination, runs InstallFile once and judges the
// outcome from the bytes left on disk. With no destination the bytes before count as empty, so
// untouched then means that there is still no content.
Outcome Install(const test::TempDir& dir, const char* source, const char* destination, int mode,
                int* flag) {
    const std::string src = source ? Fixture(source) : dir / "no-source.dll";
    const std::string dst = dir / "installed.dll";
    // The row before may have left a file here, which would turn a "missing destination" row into
    // an ordinary overwrite.
    DeleteFileA(dst.c_str());
    std::string before;
    if (destination) {
        before = Bytes(Fixture(destination));
        CopyFileA(Fixture(destination).c_str(), dst.c_str(), FALSE);
    }
    const int result = InstallFile(src.c_str(), dst.c_str(), mode, flag);
    const std::string after = Bytes(dst);
    return {result, source && after == Bytes(src), after == before};
}

TEST(InstallByVersion, DecisionTable) {
    test::TempDir dir;
    // Preconditions the rows rely on.
    ASSERT_EQ(Bytes(Fixture("fx1234a")).size(), Bytes(Fixture("fx1234b")).size());
    // Same size but other bytes: if the two were identical, the row that expects no copy would see
    // the destination equal to the source and report a copy that never took place.
    ASSERT_NE(Bytes(Fixture("fx1234a")), Bytes(Fixture("fx1234b")));
    ASSERT_NE(Bytes(Fixture("fx1234a")).size(), Bytes(Fixture("fx1234c")).size());
    struct Row {
        const char* source;
        const char* destination; // nullptr: missing
        bool copies;
        const char* why;
    };
    // Fixed versions decide first, and texts count only when neither file has a fixed version. The
    // numbers are picked to catch wrong comparisons: 40000 does not fit a signed 16-bit word and
    // would read as -25536, older than any normal version; 1.10 is newer than 1.9 by number but
    // sorts before it as plain text.
    const Row rows[] = {
        {"fx1234a", "fx1235", false, "source older by fixed version"},
        {"fx1235", "fx1234a", true, "source newer by fixed version"},
        {"fx1235", "fxhigh", false, "40000.0.0.1 is newer (read unsigned)"},
        {"fxhigh", "fx1235", true, "40000.0.0.1 is newer (read unsigned)"},
        {"fx1234a", "fx1234b", false, "same version, same size"},
        {"fx1234a", "fx1234c", true, "same version, sizes differ"},
        {"fx1234c", "fx1234a", true, "same version, sizes differ"},
        {"fx1234a", nullptr, true, "no destination"},
        {"fxnone", "fx1234a", true, "only the destination has a fixed version"},
        {"fxtext", "fx1234a", true, "only the destination has one; texts not looked at"},
        {"fxzero", "fxfixed", true, "all-zero block counts as none"},
        {"fx1234a", "fxnone", true, "only the source has a fixed version"},
        {"fxfixed", "fxtext", true, "only the source has a fixed version"},
        {"fxt110", "fxt19", true, "neither fixed; text 1.10 newer than 1.9"},
        {"fxt19", "fxt110", false, "neither fixed; text 1.9 older than 1.10"},
        {"fxcomma", "fxcomma2", false, "neither fixed; comma texts compare equal"},
        {"fxt19", "fxnone", true, "neither fixed; a text against none"},
        {"fxnone", "fxt19", false, "neither fixed; no source text against one"},
        {"fxzero", "fxnone", true, "neither fixed, neither text"},
        {"fxnone", "fxzero", true, "neither fixed, neither text"},
        {"fxsecond", "fxnone", true, "text under the second translation is not seen"},
        {"fxnone", "fxsecond", true, "text under the second translation is not seen"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " onto " +
                     (row.destination ? row.destination : "(missing)") + ": " + row.why);
        int flag = 0;
        const Outcome outcome =
            Install(dir, row.source, row.destination, INSTALL_BY_VERSION, &flag);
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.copied, row.copies);
        if (!row.copies) {
            // That the destination is not the source does not yet prove it was kept; this also
            // catches a truncated or half-written file.
            EXPECT_TRUE(outcome.untouched);
        }
        EXPECT_EQ(flag, 0);
    }
}

// The write time decides, and sizes matter only when the times are equal. Times are compared in
// whole seconds: with fractions of 0.9 s and 0.1 s, in either order, both files count as second 5,
// and as "new-data" and "old-data" are both 8 bytes long, nothing is copied. A missing source
// still gives 1 when a destination exists, unlike in the always and by-version modes.
TEST(InstallByDate, DecisionTable) {
    test::TempDir dir;
    const time_t base = 1000000000; // 2001-09-09
    const std::string src = dir / "source.txt";
    const std::string dst = dir / "installed.txt";
    struct Row {
        const char* name;
        bool source;     // present
        long sourceTime; // seconds after base
        // Fraction of the second in units of 100 ns, so 9000000 is 0.9 s.
        unsigned sourceTicks;
        const char* sourceBytes;
        bool destination; // present
        long destinationTime;
        unsigned destinationTicks;
        bool copies;
        int result;
    };
    const Row rows[] = {
        {"source a second older, same size", true, 0, 0, "new-data", true, 1, 0, false, 1},
        {"source a second older, other size", true, 0, 0, "new-data-longer", true, 1, 0, false, 1},
        {"same time, same size", true, 5, 0, "new-data", true, 5, 0, false, 1},
        {"same time, other size", true, 5, 0, "new-data-longer", true, 5, 0, true, 1},
        {"same second, older fraction", true, 5, 9000000, "new-data", true, 5, 1000000, false, 1},
        {"same second, newer fraction", true, 5, 1000000, "new-data", true, 5, 9000000, false, 1},
        {"source a second newer, same size", true, 6, 0, "new-data", true, 5, 0, true, 1},
        {"no destination", true, 0, 0, "new-data", false, 0, 0, true, 1},
        {"no source, a destination", false, 0, 0, "", true, 5, 0, false, 1},
        {"neither", false, 0, 0, "", false, 0, 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteFileA(src.c_str());
        DeleteFileA(dst.c_str());
        if (row.source) {
            test::WriteFileBytes(src, row.sourceBytes);
            // The time has to be set after the bytes are written, because writing gives the file
            // the current time.
            ASSERT_TRUE(SetWriteTime(src, base + row.sourceTime, row.sourceTicks));
        }
        if (row.destination) {
            test::WriteFileBytes(dst, "old-data");
            ASSERT_TRUE(SetWriteTime(dst, base + row.destinationTime, row.destinationTicks));
        }
        int flag = 0;
        EXPECT_EQ(InstallFile(src.c_str(), dst.c_str(), INSTALL_BY_DATE, &flag), row.result);
        const std::string expected = row.copies        ? row.sourceBytes
                                     : row.destination ? "old-data"
                                                       : "";
        EXPECT_EQ(Bytes(dst), expected);
        // Needed beside the byte comparison, which would accept an empty file where none should
        // exist.
        EXPECT_EQ(test::PathExists(dst), row.copies || row.destination);
        EXPECT_EQ(flag, 0);
    }
}

TEST(InstallFile, ModesAlwaysAndIfAbsent) {
    test::TempDir dir;
    struct Row {
        int mode;
        bool destination;
        bool copies;
    };
    // 7, 5 and -1 are no mode of their own: they copy as INSTALL_ALWAYS does.
    const Row rows[] = {
        {INSTALL_ALWAYS, true, true},
        {INSTALL_ALWAYS, false, true},
        {7, true, true},
        {5, true, true},
        {-1, true, true},
        {INSTALL_IF_ABSENT, true, false},
        {INSTALL_IF_ABSENT, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) +
                     (row.destination ? ", destination present" : ", no destination"));
        int flag = 0;
        // An older source, so that a version rule would not copy.
        const Outcome outcome =
            Install(dir, "fx1234a", row.destination ? "fx1235" : nullptr, row.mode, &flag);
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.copied, row.copies);
        EXPECT_EQ(flag, 0);
    }
}

TEST(InstallFile, ResetsAttributesEvenWithoutACopy) {
    test::TempDir dir;
    const std::string dst = dir / "installed.dll";
    struct Row {
        const char* name;
        int mode;
        const char* source;
        const char* destination;
        bool copies;
    };
    const Row rows[] = {
        {"present, if absent", INSTALL_IF_ABSENT, "fx1235", "fx1234a", false},
        {"up to date by version", INSTALL_BY_VERSION, "fx1234a", "fx1234b", false},
        {"newer by version", INSTALL_BY_VERSION, "fx1234a", "fx1235", false},
        {"read-only, always", INSTALL_ALWAYS, "fx1235", "fx1234a", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the bits a former row may have left, or the CopyFileA below would fail. In the
        // first row there is no file yet and the call fails without effect, so its result is not
        // checked.
        SetFileAttributesA(dst.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(CopyFileA(Fixture(row.destination).c_str(), dst.c_str(), FALSE));
        ASSERT_TRUE(SetFileAttributesA(dst.c_str(), kHiddenBits));
        // Makes sure the bits really are set; otherwise the check that they were cleared would
        // pass without proving anything.
        ASSERT_EQ(Attributes(dst) & kHiddenBits, kHiddenBits);
        int flag = 0;
        EXPECT_EQ(InstallFile(Fixture(row.source).c_str(), dst.c_str(), row.mode, &flag), 1);
        EXPECT_EQ(Bytes(dst), Bytes(Fixture(row.copies ? row.source : row.destination)));
        // Where a copy is made, the new content already shows that the read-only bit did not stop
        // it, and the attributes of the result are left open.
        if (!row.copies) {
            EXPECT_EQ(Attributes(dst) & kHiddenBits, 0u);
        }
    }
}

TEST(InstallFile, CreatesTheDestinationDirectory) {
    test::TempDir dir;
    // None of the three directory levels exists, so creating just the last one would not be
    // enough.
    const std::string dst = dir / "a\\b\\c\\installed.dll";
    int flag = 0;
    EXPECT_EQ(InstallFile(Fixture("fx1234a").c_str(), dst.c_str(), INSTALL_BY_VERSION, &flag), 1);
    EXPECT_EQ(Bytes(dst), Bytes(Fixture("fx1234a")));
}

// A caller can pass one flag through a series of installations: a 1 set earlier must survive both
// a later success and a later failure.
TEST(InstallFile, RestartFlagIsNeverCleared) {
    test::TempDir dir;
    int flag = 1;
    EXPECT_EQ(
        InstallFile(Fixture("fx1235").c_str(), (dir / "x.dll").c_str(), INSTALL_ALWAYS, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(
        InstallFile((dir / "missing.dll").c_str(), (dir / "y.dll").c_str(), INSTALL_ALWAYS, &flag),
        0);
    EXPECT_EQ(flag, 1);
}

TEST(InstallFile, FailuresGiveZeroAndLeaveTheFlag) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "blocker", "a file where a directory should be");
    test::WriteFileBytes(dir / "old.dll", "old");
    // At 304 characters the name is over the 255 a single file name may have, and the whole path
    // is over MAX_PATH (260) too.
    const std::string longName = std::string(300, 'n') + ".dll";
    struct Row {
        const char* name;
        std::string source;
        std::string destination;
        int mode;
    };
    const Row rows[] = {
        {"missing source", dir / "missing.dll", dir / "old.dll", INSTALL_ALWAYS},
        {"missing source, by version", dir / "missing.dll", dir / "old.dll", INSTALL_BY_VERSION},
        {"directory cannot be created", Fixture("fx1235"), dir / "blocker\\sub\\x.dll",
         INSTALL_ALWAYS},
        {"long destination, always", Fixture("fx1235"), dir / longName, INSTALL_ALWAYS},
        {"long destination, if absent", Fixture("fx1235"), dir / longName, INSTALL_IF_ABSENT},
        {"long destination, by version", Fixture("fx1235"), dir / longName, INSTALL_BY_VERSION},
        {"long destination, by date", Fixture("fx1235"), dir / longName, INSTALL_BY_DATE},
        {"long destination, append", Fixture("fx1235"), dir / longName, INSTALL_APPEND},
        {"long source", dir / longName, dir / "new.dll", INSTALL_ALWAYS},
        {"long source, append", dir / longName, dir / "old.dll", INSTALL_APPEND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from 5 as well as 0 shows that a failure leaves the value alone, where a flag
        // rewritten as 0 or 1 would be noticed.
        for (int start : {0, 5}) {
            int flag = start;
            EXPECT_EQ(InstallFile(row.source.c_str(), row.destination.c_str(), row.mode, &flag), 0);
            EXPECT_EQ(flag, start);
        }
    }
    // Checked once after all rows, as several of them name old.dll as destination and none may
    // have changed it.
    EXPECT_EQ(Bytes(dir / "old.dll"), "old");
    EXPECT_FALSE(test::PathExists(dir / "new.dll"));
}

TEST(InstallAppend, AppendsWholeBlocks) {
    test::TempDir dir;
    struct Row {
        const char* name;
        size_t sourceSize;
        bool destination;
    };
    const Row rows[] = {
        {"onto a missing destination", 1000, false},
        {"onto an existing destination", 1000, true},
        {"exactly one block", 65536, true},
        {"exactly one block, missing destination", 65536, false},
        {"two blocks and a bit", 2 * 65536 + 5, true},
        {"empty source", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string src = dir / "source.bin";
        const std::string dst = dir / "sub\\target.bin";
        const std::string added = Block(row.sourceSize, 'a');
        const std::string old = row.destination ? Block(777, 'z') : std::string();
        test::WriteFileBytes(src, added);
        // Takes away the directory too, so that a row without a destination also proves that
        // appending creates the missing directory.
        test::RemoveTree(dir / "sub");
        if (row.destination) {
            CreateDirectoryA((dir / "sub").c_str(), nullptr);
            test::WriteFileBytes(dst, old);
        }
        int flag = 0;
        EXPECT_EQ(InstallFile(src.c_str(), dst.c_str(), INSTALL_APPEND, &flag), 1);
        // Compares inside EXPECT_TRUE so that a failure prints just the size and not up to 131854
        // bytes of content (777 old and 131077 added).
        EXPECT_TRUE(Bytes(dst) == old + added) << "size " << Bytes(dst).size();
        EXPECT_EQ(Bytes(src), added);
        EXPECT_EQ(flag, 0);
    }
}

// Counts pump steps by posting ten messages and seeing how many are gone after the call, each step
// taking one. Ten is well above the largest expected count, 4, so a few steps too many would still
// be counted. For 3 * 65536 bytes there are three full reads and a fourth that finds the end. The
// destination grows from row to row, which does not matter, since the steps depend on the source.
TEST(InstallAppend, OnePumpStepPerBlock) {
    test::TempDir dir;
    const std::string src = dir / "source.bin";
    const std::string dst = dir / "target.bin";
    struct Row {
        size_t size;
        int steps;
    };
    // A short read meets the end of the file; a full block does not, so one more read
    // (and step) finds it.
    const Row rows[] = {{0, 1}, {100, 1}, {65536, 2}, {65537, 2}, {3 * 65536, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE("source of " + std::to_string(row.size) + " bytes");
        test::WriteFileBytes(src, Block(row.size, 'q'));
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // an empty queue (made on the first call), so that only ours are in it
        }
        const int posted = 10;
        for (int i = 0; i < posted; ++i) {
            ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 1, i, 0));
        }
        EXPECT_EQ(AppendFile(src.c_str(), dst.c_str()), 1);
        int left = 0;
        while (PeekMessageA(&msg, nullptr, WM_APP + 1, WM_APP + 1, PM_REMOVE)) {
            ++left;
        }
        EXPECT_EQ(posted - left, row.steps);
    }
}

TEST(InstallAppend, FailuresGiveZero) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "source.bin", Block(3 * 65536, 's'));
    test::WriteFileBytes(dir / "old.bin", "old");
    CreateDirectoryA((dir / "folder").c_str(), nullptr);
    // Missing source: the existing destination keeps its bytes.
    EXPECT_EQ(AppendFile((dir / "missing.bin").c_str(), (dir / "old.bin").c_str()), 0);
    EXPECT_EQ(Bytes(dir / "old.bin"), "old");
    // A destination that cannot be opened for writing.
    EXPECT_EQ(AppendFile((dir / "source.bin").c_str(), (dir / "folder").c_str()), 0);
    // A write that fails: Wine maps Z:\dev\full to the device that is always full.
    ASSERT_TRUE(ScopedStdioFile(std::fopen("Z:\\dev\\full", "ab")).IsValid());
    // The device opens, as the assertion before shows, so the 0 must come from the write; the same
    // source sent to the null device succeeds, which rules out the source as the cause.
    EXPECT_EQ(AppendFile((dir / "source.bin").c_str(), "Z:\\dev\\full"), 0);
    EXPECT_EQ(AppendFile((dir / "source.bin").c_str(), "Z:\\dev\\null"), 1); // the control
}

TEST(QueryFile, SizeAndTime) {
    test::TempDir dir;
    const std::string path = dir / "file.bin";
    test::WriteFileBytes(path, Block(1234, 'x'));
    // 2001-02-03 04:05:06.7 UTC: the time is cut to whole seconds.
    ASSERT_TRUE(SetWriteTime(path, 981173106, 7000000));
    // The 99 is a value that neither query should give, so a result that was never written is
    // noticed.
    DWORD size = 99;
    time_t time = 99;
    EXPECT_EQ(QueryFileSize(path.c_str(), &size), 1);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(QueryFileModifiedTime(path.c_str(), &time), 1);
    EXPECT_EQ(time, 981173106);

    // Open elsewhere for writing, with sharing: still readable.
    {
        // The writer already has write access, so the query can open the file only if it allows
        // others to write; an open that shares reading alone would meet a sharing violation.
        const ScopedFileHandle writer(CreateFileA(path.c_str(), GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writer.IsValid());
        EXPECT_EQ(QueryFileSize(path.c_str(), &size), 1);
        EXPECT_EQ(size, 1234u);
    }

    test::WriteFileBytes(dir / "empty.bin", "");
    // An empty file gives size 0 with result 1, while a failure gives size 0 with result 0, so
    // callers must look at the result.
    EXPECT_EQ(QueryFileSize((dir / "empty.bin").c_str(), &size), 1);
    EXPECT_EQ(size, 0u);
}

TEST(QueryFile, UnreadableGivesZero) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "locked.bin", "locked");
    // Declared after dir and so destroyed before it: the handle is closed by the time the
    // directory is removed, which an open file would prevent.
    test::LockedFile lock(dir / "locked.bin");
    ASSERT_TRUE(lock.IsLocked());
    const std::string paths[] = {dir / "missing.bin", dir.Path(), dir / "locked.bin", "",
                                 dir / (std::string(300, 'l') + ".bin")};
    for (const std::string& path : paths) {
        DWORD size = 99;
        time_t time = 99;
        EXPECT_EQ(QueryFileSize(path.c_str(), &size), 0) << path;
        // On failure the output is set to 0 and does not keep its former value.
        EXPECT_EQ(size, 0u) << path;
        EXPECT_EQ(QueryFileModifiedTime(path.c_str(), &time), 0) << path;
        EXPECT_EQ(time, 0) << path;
    }
}

} // namespace
