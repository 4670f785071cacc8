// The check of an installed file against its source (install_check.h): the versioned
// install's own decision for the versions, the bytes where they decide nothing, and
// nothing changed on disk; the byte comparison on its own.
#include "setup/install/install_check.h"

#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using install_test::Fixture;
using install_test::PendingMovesBytes;

// Puts a fixture (or, for a name starting with '=', these bytes) at path; nullptr: none.
void Place(const char* what, const std::string& path) {
    // A nullptr row leaves path absent, and that absence is the case under test.
    if (!what) {
        return;
    }
    // The marker is dropped, so "=one text" writes the eight bytes "one text", which carry no
    // version information and leave the answer to the bytes.
    test::WriteFileBytes(path, what[0] == '=' ? std::string(what + 1)
                                              : test::ReadFileBytes(Fixture(what)));
}

// Each row builds its two files, runs the check once and compares state and reason with the table,
// then looks at the installed file and the delayed moves again.
TEST(InstalledFileCheck, JudgesByTheInstallsDecisionThenByTheBytes) {
    struct Row {
        const char* source;    // a fixture, "=bytes", or nullptr: missing
        const char* installed; // the same
        InstalledFileState state;
        VersionedReason reason; // unused for UNKNOWN
    };
    // In a label such as "fx1234a over fx1235" the source comes first. PRESENT covers a newer
    // installed file as well as an equal one, while OLDER means that the source would win.
    const Row rows[] = {
        {"fx1234a", "fx1235", INSTALLED_PRESENT, VERSIONED_INSTALLED_NEWER},
        {"fx1234a", "fx1234b", INSTALLED_PRESENT, VERSIONED_SAME_VERSION_AND_SIZE},
        {"fxt19", "fxt110", INSTALLED_PRESENT, VERSIONED_SOURCE_TEXT_NOT_NEWER},
        {"fxnone", "fxt19", INSTALLED_PRESENT, VERSIONED_ONLY_INSTALLED_TEXT},
        {"fx1235", "fx1234a", INSTALLED_OLDER, VERSIONED_SOURCE_NEWER},
        {"fx1234a", "fxnone", INSTALLED_OLDER, VERSIONED_ONLY_SOURCE_FIXED},
        {"fxt110", "fxt19", INSTALLED_OLDER, VERSIONED_SOURCE_TEXT_NEWER},
        {"fx1234a", nullptr, INSTALLED_MISSING, VERSIONED_NO_DESTINATION},
        // The versions decide nothing: the bytes do.
        {"fxnone", "fxnone", INSTALLED_PRESENT, VERSIONED_NO_VERSIONS},
        {"=one text", "=one text", INSTALLED_PRESENT, VERSIONED_NO_VERSIONS},
        {"=one text", "=two text", INSTALLED_DIFFERENT, VERSIONED_NO_VERSIONS},
        {"fx1234a", "fx1234c", INSTALLED_DIFFERENT, VERSIONED_SIZE_DIFFERS},
        {"fxnone", "fx1234a", INSTALLED_DIFFERENT, VERSIONED_ONLY_INSTALLED_FIXED},
        // A source that cannot be read: no answer.
        {nullptr, "fx1234a", INSTALLED_UNKNOWN, VERSIONED_NO_DESTINATION},
    };
    for (const Row& row : rows) {
        const std::string label = std::string(row.source ? row.source : "(none)") + " over " +
                                  (row.installed ? row.installed : "(none)");
        // A new directory for each row keeps an installed file of the row before from standing in
        // where this row wants none.
        test::TempDir dir;
        const std::string source = dir / "source.dll";
        const std::string installed = dir / "installed.dll";
        Place(row.source, source);
        Place(row.installed, installed);
        // The delayed moves belong in the snapshot because a replacement put off to the next start
        // would leave the file's own bytes untouched.
        const std::string before = test::ReadFileBytes(installed) + "|" + PendingMovesBytes();
        // For a missing file this is INVALID_FILE_ATTRIBUTES, so even an empty file created by the
        // check would show up in the last comparison.
        const DWORD attributes = GetFileAttributesA(installed.c_str());
        const InstalledFileCheck check = CheckInstalledFile(source.c_str(), installed.c_str());
        // States are compared by name so that a failure prints words instead of numbers.
        EXPECT_STREQ(InstalledFileStateName(check.state), InstalledFileStateName(row.state))
            << label;
        // Without a readable source the row's reason means nothing, so the error is checked in its
        // place.
        if (row.state == INSTALLED_UNKNOWN) {
            EXPECT_EQ(check.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << label;
        } else {
            EXPECT_STREQ(VersionedReasonText(check.decision.reason),
                         VersionedReasonText(row.reason))
                << label;
        }
        EXPECT_EQ(test::ReadFileBytes(installed) + "|" + PendingMovesBytes(), before) << label;
        EXPECT_EQ(GetFileAttributesA(installed.c_str()), attributes) << label;
    }
}

// The return value says whether the comparison could be made and same carries its answer, so the
// two are checked apart: first for readable pairs, then with one file missing.
TEST(CompareFileBytes, AnswersForFilesThatCanBeReadAndKeepsTheErrorOfOneThatCannot) {
    // Past one piece of the comparison's reading, differing in the last byte only.
    const std::string large(64 * 1024 + 7, 'x');
    // Both strings have 65543 bytes, so neither the sizes nor the first 64 KB can tell them apart.
    std::string largeOther = large;
    largeOther.back() = 'y';
    struct Row {
        const char* label;
        std::string first;
        std::string second;
        int same;
    };
    const Row rows[] = {
        {"the same bytes", "abc", "abc", 1},
        {"both empty", "", "", 1},
        {"the same size, one byte other", "abc", "abd", 0},
        {"another size", "abc", "abcd", 0},
        {"large and the same", large, large, 1},
        {"large, the last byte other", large, largeOther, 0},
    };
    for (const Row& row : rows) {
        test::TempDir dir;
        test::WriteFileBytes(dir / "1", row.first);
        test::WriteFileBytes(dir / "2", row.second);
        // Neither 0 nor 1, so an answer that was never written cannot pass for a real one.
        int same = -1;
        EXPECT_EQ(CompareFileBytes((dir / "1").c_str(), (dir / "2").c_str(), &same), 1)
            << row.label;
        EXPECT_EQ(same, row.same) << row.label;
    }
    test::TempDir dir;
    test::WriteFileBytes(dir / "there", "abc");
    // Each side is missing once, since the error must come through whichever file fails to open.
    for (const bool missingFirst : {true, false}) {
        int same = -1;
        // Cleared first, so that an error left by an earlier call cannot satisfy the check below.
        SetLastError(0);
        const std::string there = dir / "there";
        const std::string missing = dir / "missing";
        EXPECT_EQ(CompareFileBytes((missingFirst ? missing : there).c_str(),
                                   (missingFirst ? there : missing).c_str(), &same),
                  0)
            << missingFirst;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << missingFirst;
        EXPECT_EQ(same, -1) << missingFirst << ": left as it was";
    }
}

} // namespace
