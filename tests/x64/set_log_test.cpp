// The pieces of a run of both sets inside one process: the log the 64-bit set's child
// takes over from its parent, the mark on its lines, and the option and fields that make
// a run start or be that set.
#include "app/deployment_options.h"
#include "app/run_log.h"
#include "app/x64_set.h"

#include "base/scoped_handle.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>

using test::Escaped;

namespace {

TEST(SetLog, TheChildWritesOnWhereTheParentsLogStandsEachLineMarked) {
    test::TempDir dir;
    const std::string path = dir / "run.log";
    RunLog parent;
    ASSERT_TRUE(parent.Open(path.c_str()));
    parent.Write("driver", "A", "registered");
    // As the child gets it: the same file object under another handle.
    HANDLE inherited = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), parent.File(), GetCurrentProcess(), &inherited,
                                0, FALSE, DUPLICATE_SAME_ACCESS));
    {
        RunLog child;
        ASSERT_TRUE(child.Adopt(inherited));
        child.SetMark(X64SetMark());
        child.Write("manager", "ODBC Driver Manager", "registered");
        child.Write("driver", "A", "failed", LogDetail().Add("installer-error", "11"));
    }
    parent.Write("set", "64-bit", "failed", LogDetail().Add("exit-code", "1603"));
    EXPECT_EQ(Escaped(test::ReadFileBytes(path)),
              Escaped("driver\tA\tregistered\t\r\n"
                      "manager\tODBC Driver Manager\tregistered\tset=64-bit\r\n"
                      "driver\tA\tfailed\tset=64-bit; installer-error=11\r\n"
                      "set\t64-bit\tfailed\texit-code=1603\r\n"));
}

TEST(SetLog, AHandleThatIsNoFileIsNotTakenAndLeftOpen) {
    const ScopedKernelHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.IsValid());
    const struct {
        const char* label;
        HANDLE handle;
    } rows[] = {{"none", INVALID_HANDLE_VALUE}, {"null", nullptr}, {"an event", event.Get()}};
    for (const auto& row : rows) {
        RunLog log;
        EXPECT_FALSE(log.Adopt(row.handle)) << row.label;
        EXPECT_FALSE(log.IsOpen()) << row.label;
    }
    // Still the event's: the log did not close it.
    EXPECT_TRUE(SetEvent(event.Get()));
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
}

TEST(SetOptions, X64IsAFlagOfItsOwn) {
    const struct {
        const char* field;
        bool x64;
    } rows[] = {
        {"/X64", true}, {"/x64 /SILENT", true},    {"/X64=YES", false},    {"/X64S", false},
        {"X64", false}, {"/EXITCODES/X64", false}, {"/SILENT /X64", true}, {"", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ReadDeploymentOptions(row.field).x64, row.x64) << row.field;
        EXPECT_EQ(StartsX64Set(ReadDeploymentOptions(row.field)), row.x64) << row.field;
    }
}

TEST(SetRole, TheThirtyTwoBitProgramIgnoresTheChildsFields) {
    // The fields its parent would give the 64-bit program: tamrock.exe ignores fields
    // after the fourth, as it always has.
    const SetRole role = ReadSetRole(" C:\\S\\x64 |  | C:\\S\\SETUP.INI | /X64 | 64-bit set | "
                                     "C:\\S | 1234");
    EXPECT_FALSE(role.child);
    EXPECT_EQ(role.log, INVALID_HANDLE_VALUE);
}

} // namespace
