// The versioned install's decision: a dry run (DecideVersionedInstall, PredictCopy, and
// the whole report of ForecastVersionedInstall) changes nothing and foretells what
// InstallFileByVersion then does on the same files.
#include "setup/install/file_install.h"
#include "setup/install/install_decision.h"

#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using install_test::ClearRebootState;
using install_test::Fixture;
using install_test::PendingMovesBytes;
using install_test::TemporaryIn;

// What the files in play look like: bytes and attributes.
struct Snapshot {
    std::string sourceBytes;
    std::string destinationBytes;
    // INVALID_FILE_ATTRIBUTES when there is no file, so a dry run that created even an empty
    // destination would fail the comparison.
    DWORD destinationAttributes;
    bool operator==(const Snapshot& other) const {
        return sourceBytes == other.sourceBytes && destinationBytes == other.destinationBytes &&
               destinationAttributes == other.destinationAttributes;
    }
};

Snapshot Take(const std::string& source, const std::string& destination) {
    return {test::ReadFileBytes(source), test::ReadFileBytes(destination),
            GetFileAttributesA(destination.c_str())};
}

TEST(VersionedDecision, DryRunForetellsTheInstall) {
    test::TempDir dir;
    struct Row {
        const char* source;      // nullptr: missing
        const char* destination; // nullptr: missing
        DWORD attributes;        // of the installed file before the run
        VersionedAction action;
        VersionedReason reason;
    };
    // Version numbers count first: a newer source is copied, an older one left, and equal numbers
    // fall back to the file size. Where only one side has a number the source is copied, whichever
    // side that is, but a text version on the installed side alone keeps that file. A missing
    // source is judged like one without versions and fails only where a copy would be due: onto
    // fxt19 the action is VERSIONED_LEAVE.
    const Row rows[] = {
        {"fx1234a", "fx1235", 0, VERSIONED_LEAVE, VERSIONED_INSTALLED_NEWER},
        {"fx1235", "fx1234a", 0, VERSIONED_COPY, VERSIONED_SOURCE_NEWER},
        {"fxhigh", "fx1235", 0, VERSIONED_COPY, VERSIONED_SOURCE_NEWER},
        {"fx1234a", "fx1234b", 0, VERSIONED_LEAVE, VERSIONED_SAME_VERSION_AND_SIZE},
        {"fx1234a", "fx1234c", 0, VERSIONED_COPY, VERSIONED_SIZE_DIFFERS},
        {"fx1234a", nullptr, 0, VERSIONED_COPY, VERSIONED_NO_DESTINATION},
        {"fxnone", nullptr, 0, VERSIONED_COPY, VERSIONED_NO_DESTINATION},
        {"fxnone", "fx1234a", 0, VERSIONED_COPY, VERSIONED_ONLY_INSTALLED_FIXED},
        {"fx1234a", "fxnone", 0, VERSIONED_COPY, VERSIONED_ONLY_SOURCE_FIXED},
        {"fxt110", "fxt19", 0, VERSIONED_COPY, VERSIONED_SOURCE_TEXT_NEWER},
        {"fxt19", "fxt110", 0, VERSIONED_LEAVE, VERSIONED_SOURCE_TEXT_NOT_NEWER},
        {"fxcomma", "fxcomma2", 0, VERSIONED_LEAVE, VERSIONED_SOURCE_TEXT_NOT_NEWER},
        {"fxnone", "fxt19", 0, VERSIONED_LEAVE, VERSIONED_ONLY_INSTALLED_TEXT},
        {"fxzero", "fxnone", 0, VERSIONED_COPY, VERSIONED_NO_VERSIONS},
        {"fxlarge", "fxboth", 0, VERSIONED_COPY, VERSIONED_SOURCE_NEWER},
        // The install makes a read-only file writable first; the dry run must see it so.
        {"fx1235", "fx1234a", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, VERSIONED_COPY,
         VERSIONED_SOURCE_NEWER},
        {nullptr, "fx1234a", 0, VERSIONED_FAIL, VERSIONED_ONLY_INSTALLED_FIXED},
        {nullptr, nullptr, 0, VERSIONED_FAIL, VERSIONED_NO_DESTINATION},
        {nullptr, "fxt19", 0, VERSIONED_LEAVE, VERSIONED_ONLY_INSTALLED_TEXT},
    };
    const std::string dst = dir / "installed.dll";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source ? row.source : "(missing)") + " onto " +
                     (row.destination ? row.destination : "(missing)") + " with attributes " +
                     std::to_string(row.attributes));
        const std::string src = row.source ? Fixture(row.source) : dir / "no-source.dll";
        // DeleteFileA refuses a read-only file, and one row sets that attribute.
        SetFileAttributesA(dst.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(dst.c_str());
        if (row.destination) {
            ASSERT_TRUE(CopyFileA(Fixture(row.destination).c_str(), dst.c_str(), FALSE));
            // CopyFileA brings the fixture's own attributes along, so they are set outright here:
            // 0 in a row becomes the archive bit alone.
            ASSERT_TRUE(SetFileAttributesA(dst.c_str(), row.attributes | FILE_ATTRIBUTE_ARCHIVE));
        }

        // Taken before both calls and used twice: to show that the dry run changed nothing, and
        // after the install for the bytes that the destination must then have.
        const Snapshot before = Take(src, dst);
        VersionedInstallDecision foretold = DecideVersionedInstall(src.c_str(), dst.c_str());
        PredictCopy(&foretold, src.c_str(), dst.c_str());
        EXPECT_TRUE(Take(src, dst) == before) << "the dry run changed a file";
        EXPECT_EQ(foretold.action, row.action) << VersionedActionName(foretold.action);
        EXPECT_EQ(foretold.reason, row.reason) << VersionedReasonText(foretold.reason);
        EXPECT_EQ(foretold.destinationExists, row.destination != nullptr);
        EXPECT_FALSE(foretold.destinationInUse);
        // The versions are read before the install, because a copy replaces the destination's. The
        // texts go through std::string so that characters and not addresses are compared.
        const FileVersionInfo sourceVersion = ReadFileVersion(src.c_str());
        EXPECT_EQ(foretold.source.number, sourceVersion.number);
        EXPECT_EQ(std::string(foretold.source.text), std::string(sourceVersion.text));
        EXPECT_EQ(foretold.destination.number, GetFileVersionNumber(dst.c_str()));
        EXPECT_EQ(std::string(foretold.destination.text),
                  std::string(GetFileVersionString(dst.c_str())));

        int flag = 0;
        VersionedInstallDecision done;
        const int result = InstallFileByVersion(src.c_str(), dst.c_str(), &flag, &done);
        EXPECT_EQ(done.action, foretold.action) << VersionedActionName(done.action);
        EXPECT_EQ(done.reason, foretold.reason) << VersionedReasonText(done.reason);
        // Leaving the installed file counts as success, so even a missing source gives 1 when no
        // copy is due.
        EXPECT_EQ(result, row.action == VERSIONED_FAIL ? 0 : 1);
        EXPECT_EQ(flag, 0);
        if (row.action == VERSIONED_COPY) {
            EXPECT_EQ(test::ReadFileBytes(dst), before.sourceBytes);
        } else {
            // A failed install has to keep the old bytes just as a declined one does.
            EXPECT_EQ(test::ReadFileBytes(dst), before.destinationBytes);
        }
        if (row.action == VERSIONED_FAIL) {
            // The error is compared for failures alone. It names the missing source, and the dry
            // run must have reported the same code.
            EXPECT_EQ(done.error, foretold.error);
            EXPECT_EQ(done.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        }
    }
}

// A destination that another program holds open: the dry run says so whether or not
// a copy is due, and foretells the replacement at the next start only where it is.
TEST(VersionedDecision, DryRunSeesADestinationInUse) {
    test::TempDir dir;
    const std::string dst = dir / "held.dll";
    ASSERT_TRUE(CopyFileA(Fixture("fx1235").c_str(), dst.c_str(), FALSE));
    struct Row {
        const char* source;
        bool shareRead; // the holder lets others read it, as a loaded library does
        VersionedAction action;
    };
    // fx1234a is tried under both kinds of hold: it is older than the installed fx1235 and is left
    // while that version can be read, but is due to be copied when it cannot.
    const Row rows[] = {
        {"fx1234a", true, VERSIONED_LEAVE},
        {"fxhigh", true, VERSIONED_SCHEDULE},
        // Held without sharing, its version cannot be read: a copy is due, and meets it.
        {"fx1234a", false, VERSIONED_SCHEDULE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + (row.shareRead ? ", shared for reading" : ""));
        // Declared outside the block so that the holder is gone when the bytes are compared: a
        // file held without sharing could not be read.
        VersionedInstallDecision d;
        {
            install_test::HeldFile held(dst, row.shareRead);
            ASSERT_TRUE(held.IsHeld());
            d = DecideVersionedInstall(Fixture(row.source).c_str(), dst.c_str());
            PredictCopy(&d, Fixture(row.source).c_str(), dst.c_str());
        }
        EXPECT_EQ(d.action, row.action) << VersionedActionName(d.action);
        EXPECT_TRUE(d.destinationInUse);
        // The two fields are separate: a held destination sets destinationInUse even when nothing
        // is to be copied, but error then stays 0.
        EXPECT_EQ(d.error, row.action == VERSIONED_SCHEDULE ? ERROR_SHARING_VIOLATION : 0u);
        EXPECT_TRUE(test::ReadFileBytes(dst) == test::ReadFileBytes(Fixture("fx1235")))
            << "the dry run changed the held file";
    }
}

// The whole report of a versioned install, foretold and then done: what a log line of
// it needs comes from the one call, and the forecast says what the install then reports
// (but the name of a replacement's copy, which only the install makes).
TEST(VersionedReport, TheForecastIsWhatTheInstallReports) {
    install_test::RebootStateGuard reboot;
    struct Row {
        const char* source;
        const char* destination;                    // nullptr: missing
        enum { kNone, kDestination, kSource } held; // held open by another program
        VersionedAction action;
        bool failed;
        // The forecast probes the destination whatever the action; the install knows it
        // held only from a copy that met it.
        bool foretoldHeld;
        bool doneHeld;
        bool upToDate;
    };
    const Row rows[] = {
        {"fx1235", "fx1234a", Row::kNone, VERSIONED_COPY, false, false, false, false},
        {"fx1234a", nullptr, Row::kNone, VERSIONED_COPY, false, false, false, false},
        {"fx1234a", "fx1234b", Row::kNone, VERSIONED_LEAVE, false, false, false, true},
        {"fx1234a", "fx1235", Row::kNone, VERSIONED_LEAVE, false, false, false, false},
        // Neither fixed: equal texts are up to date, a newer installed text is not.
        {"fxcomma", "fxcomma", Row::kNone, VERSIONED_LEAVE, false, false, false, true},
        {"fxt19", "fxt110", Row::kNone, VERSIONED_LEAVE, false, false, false, false},
        {"fxhigh", "fx1235", Row::kDestination, VERSIONED_SCHEDULE, false, true, true, false},
        {"fx1234a", "fx1235", Row::kDestination, VERSIONED_LEAVE, false, true, false, false},
        // The copy's sharing violation comes from the source: the destination is not in
        // use, and the replacement, which copies the source first, fails.
        {"fxhigh", "fx1235", Row::kSource, VERSIONED_SCHEDULE, true, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " onto " +
                     (row.destination ? row.destination : "(missing)") + ", held " +
                     std::to_string(row.held));
        ClearRebootState();
        test::TempDir dir;
        const std::string src = dir / "source.dll";
        const std::string dst = dir / "installed.dll";
        ASSERT_TRUE(CopyFileA(Fixture(row.source).c_str(), src.c_str(), FALSE));
        if (row.destination) {
            ASSERT_TRUE(CopyFileA(Fixture(row.destination).c_str(), dst.c_str(), FALSE));
        }
        const std::string before = test::ReadFileBytes(dst);
        VersionedInstallReport foretold;
        VersionedInstallReport done;
        int result = 0;
        int flag = 0;
        {
            std::unique_ptr<install_test::HeldFile> held;
            if (row.held != Row::kNone) {
                // A held source is held without sharing, so that the copy cannot read it.
                held = std::make_unique<install_test::HeldFile>(
                    row.held == Row::kSource ? src : dst, row.held == Row::kDestination);
                ASSERT_TRUE(held->IsHeld());
            }
            EXPECT_EQ(IsDestinationHeld(dst.c_str()), row.held == Row::kDestination ? 1 : 0);
            foretold = ForecastVersionedInstall(src.c_str(), dst.c_str());
            EXPECT_EQ(test::ReadFileBytes(dst), before) << "the forecast changed the file";
            EXPECT_EQ(PendingMovesBytes(), "(none)") << "the forecast scheduled something";
            result = InstallFileByVersionReported(src.c_str(), dst.c_str(), &flag, &done);
        }
        for (const VersionedInstallReport* report : {&foretold, &done}) {
            const char* which = report == &done ? "done" : "foretold";
            EXPECT_EQ(report->decision.action, row.action)
                << which << ": " << VersionedActionName(report->decision.action);
            EXPECT_EQ(report->failed, row.failed) << which;
            EXPECT_EQ(report->destinationHeld, report == &done ? row.doneHeld : row.foretoldHeld)
                << which;
            EXPECT_EQ(report->upToDate, row.upToDate) << which;
            EXPECT_EQ(report->scheduleError != 0, row.failed) << which;
        }
        EXPECT_EQ(result, row.failed ? 0 : 1);
        EXPECT_EQ(std::string(foretold.temporary), "");
        if (row.action == VERSIONED_SCHEDULE && !row.failed) {
            // The copy that the next start puts in place, as the store names it.
            EXPECT_EQ(std::string(done.temporary), TemporaryIn(dir.Path()));
            EXPECT_EQ(test::ReadFileBytes(std::string(done.temporary)), test::ReadFileBytes(src));
        } else {
            EXPECT_EQ(std::string(done.temporary), "");
        }
    }
    ClearRebootState();
}

TEST(VersionedReport, ACopyForecastSaysWhatTheCopyMeets) {
    test::TempDir dir;
    const std::string src = dir / "source.dll";
    const std::string dst = dir / "copied.dll";
    ASSERT_TRUE(CopyFileA(Fixture("fx1234a").c_str(), src.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Fixture("fx1235").c_str(), dst.c_str(), FALSE));
    struct Row {
        const char* label;
        std::string source;
        const std::string* held; // held open by another program, or none
        VersionedAction action;
        bool failed;
        DWORD error; // the decision's
    };
    // A copy is due whatever the versions: an older source over a newer file.
    const Row rows[] = {
        {"a free destination", src, nullptr, VERSIONED_COPY, false, 0},
        {"a held destination", src, &dst, VERSIONED_SCHEDULE, false, ERROR_SHARING_VIOLATION},
        {"a held source", src, &src, VERSIONED_SCHEDULE, true, ERROR_SHARING_VIOLATION},
        {"a missing source", dir / "none.dll", nullptr, VERSIONED_FAIL, true, ERROR_FILE_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::unique_ptr<install_test::HeldFile> held;
        if (row.held) {
            // A held source is held without sharing, so that the copy cannot read it.
            held = std::make_unique<install_test::HeldFile>(*row.held, row.held == &dst);
            ASSERT_TRUE(held->IsHeld());
        }
        const VersionedInstallReport report = ForecastFileCopy(row.source.c_str(), dst.c_str());
        EXPECT_EQ(report.decision.action, row.action)
            << VersionedActionName(report.decision.action);
        EXPECT_EQ(report.failed, row.failed);
        EXPECT_EQ(report.decision.error, row.error);
        EXPECT_EQ(report.destinationHeld, row.held == &dst);
        EXPECT_EQ(test::ReadFileBytes(dst), test::ReadFileBytes(Fixture("fx1235")));
    }
}

TEST(VersionedDecision, ACopyThatFailsIsSettledByItsError) {
    struct Row {
        VersionedAction before;
        DWORD error;
        VersionedAction after;
        bool inUse;
    };
    // The sharing violation turns a due copy into a scheduled one, while the two other errors end
    // in VERSIONED_FAIL; the error is kept in each case. A decision to leave the file is not
    // changed by an error, not even by a sharing violation.
    const Row rows[] = {
        {VERSIONED_COPY, ERROR_SHARING_VIOLATION, VERSIONED_SCHEDULE, true},
        {VERSIONED_COPY, ERROR_ACCESS_DENIED, VERSIONED_FAIL, false},
        {VERSIONED_COPY, ERROR_FILE_NOT_FOUND, VERSIONED_FAIL, false},
        {VERSIONED_LEAVE, ERROR_SHARING_VIOLATION, VERSIONED_LEAVE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(VersionedActionName(row.before)) + ", error " +
                     std::to_string(row.error));
        // The last row expects error 0 and destinationInUse false, so it relies on a new decision
        // starting with these values and on SettleFailedCopy not touching them.
        VersionedInstallDecision d;
        d.action = row.before;
        SettleFailedCopy(&d, row.error);
        EXPECT_EQ(d.action, row.after);
        EXPECT_EQ(d.destinationInUse, row.inUse);
        EXPECT_EQ(d.error, row.before == VERSIONED_COPY ? row.error : 0u);
    }
}

} // namespace
