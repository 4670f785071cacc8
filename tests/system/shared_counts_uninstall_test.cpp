/*
 * Checks two services against the machine's real registry: the use counts kept for shared files,
 * and the entries in the uninstall list. A test makes a value or key name of its own, sets up a
 * starting state with raw writes, calls the library, and reads the bytes back raw, so the
 * library's own reading is not what proves its writing. Cleanup objects remove the names when the
 * test ends. Release, read and raise run through one table twice, first by the per-call functions
 * and then by one session. Two further tests start child processes, steered by environment
 * variables that must be set before the launch, to check that counting is exclusive across
 * processes.
 */
#include "setup/system/shared_counts_uninstall.h"

#include "base/scoped_handle.h"
#include "setup/system/named_lock.h"
#include "setup/system/windows_version.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"
#include "tests/system/process_child_support.h"
#include "tests/system/registry_scratch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The tests that start children need the real key here: a root override such as OverriddenRootKey
// holds for one process only, so a child would count somewhere else.
const HKEY kMachine = HKEY_LOCAL_MACHINE;

// The count's type and number, or type 0 when there is no value.
struct Count {
    // Zero is also the number of REG_NONE, so a value stored with that type would look the same as
    // no value.
    DWORD type = 0;
    std::string bytes;
};

// Goes past the library under test, so a wrong write cannot be hidden by a matching wrong read.
Count ReadCount(const std::string& file) {
    Count count;
    if (!test::ReadRawValue(kMachine, SHARED_DLLS_KEY, file, &count.type, &count.bytes)) {
        // Settles the type for a missing value, whatever the failed read left in it; the tests
        // take type 0 as "no value".
        count.type = 0;
    }
    return count;
}

// The number as the registry stores it, lowest byte first: Dword(1) is 01 00 00 00. The length is
// passed because the zero bytes would otherwise end the string.
std::string Dword(DWORD number) {
    return std::string(reinterpret_cast<const char*>(&number), 4);
}

// A file path of this test's own as the value name, its count removed at the end.
class SharedFile {
  public:
    // No such file is created; the count is only a value whose name is the path. That name must
    // not be empty, since RemovedAtEnd would then take the whole SharedDLLs key instead of one
    // value.
    SharedFile()
        : m_path("C:\\" + test::UniqueName("TamrockTest") + "\\Shared.dll"),
          m_cleanup(kMachine, SHARED_DLLS_KEY, m_path) {}
    const std::string& Path() const { return m_path; }

  private:
    // Must stay declared above m_cleanup: members are built in order of declaration, and m_cleanup
    // is built from this path.
    std::string m_path;
    test::RemovedAtEnd m_cleanup;
};

// The steps work on one value in turn, each starting from the count the step before it left, so
// their order matters.
TEST(SharedDllCounts, CountsUpDownAndStopsAtZero) {
    SharedFile file;
    struct Step {
        int change;
        int result;
        bool present; // a value is there afterwards
        DWORD count;
    };
    // Traced at the end: the count stands at 0, +5 makes it 5, then -6 would give -1, which is
    // refused and leaves 5 rather than cutting it to 0. A change of 0 succeeds and keeps 5.
    const Step steps[] = {
        {-1, 0, false, 0}, // no value and nothing to take away: nothing written
        {+1, 1, true, 1},  // created at 1
        {+1, 1, true, 2},  //
        {-1, 1, true, 1},  //
        {-1, 1, true, 0},  // 0 stays as a value
        {-1, 0, true, 0},  // and never goes below
        {+5, 1, true, 5},  //
        {-6, 0, true, 5},  // a sum below 0 is not written at all
        {0, 1, true, 5},   //
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++) + ", change " + std::to_string(step.change));
        // A marker that no expected error equals, so a failure that sets no error of its own shows
        // up.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(AdjustSharedDllCount(file.Path().c_str(), step.change), step.result);
        if (step.result == 0) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ARITHMETIC_OVERFLOW));
        }
        const Count count = ReadCount(file.Path());
        if (!step.present) {
            EXPECT_EQ(count.type, 0u);
            continue;
        }
        EXPECT_EQ(count.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(count.bytes, Dword(step.count));
    }
}

// AdjustSharedDllCount takes only a four-byte number as a count. Text "7" plus 1 therefore gives
// 1, not 8, unlike the release and raise tested below, which do read numbers written as text.
TEST(SharedDllCounts, AValueOfAnotherKindCountsAsZero) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        int change;
        Count after; // type 0: the value as it was
    };
    // A four-byte binary 3 plus 1 is written back as a REG_DWORD 4, so a successful change also
    // repairs the type. A refused change leaves both type and bytes, as with the text and -1.
    const Case cases[] = {
        {"text is replaced by a number", REG_SZ, std::string("7\0", 2), 1, {REG_DWORD, Dword(1)}},
        {"text stays when the sum is below 0", REG_SZ, std::string("7\0", 2), -1, {}},
        {"a binary number of 4 bytes counts", REG_BINARY, Dword(3), 1, {REG_DWORD, Dword(4)}},
        {"a binary value of 2 bytes does not",
         REG_BINARY,
         std::string("\x03\x00", 2),
         1,
         {REG_DWORD, Dword(1)}},
        {"past 2^31 the sum is negative", REG_DWORD, Dword(0x7fffffff), 1, {}},
    };
    for (const Case& c : cases) {
        SharedFile file;
        test::SetRawValue(kMachine, SHARED_DLLS_KEY, file.Path(), c.type, c.bytes);
        AdjustSharedDllCount(file.Path().c_str(), c.change);
        const Count count = ReadCount(file.Path());
        // An empty `after` stands for "unchanged", so the bytes that were put in become the
        // expected ones.
        const Count expected = c.after.type ? c.after : Count{c.type, c.bytes};
        EXPECT_EQ(count.type, expected.type) << c.what;
        EXPECT_EQ(count.bytes, expected.bytes) << c.what;
    }
}

// The sum has to be formed wider than 32 bits. In 32 bits 0xFFFFFFFF + 1 would wrap to 0 and pass
// as a valid count.
TEST(SharedDllCounts, ACountNeverWrapsAndNeverLeavesItsRange) {
    // A count runs from 0 to 2^31 - 1; a sum outside is not written. A stored number
    // beyond that range (left by another writer) is taken as it is, without wrapping.
    struct Case {
        DWORD stored;
        int change;
        int result;
        DWORD after;
    };
    // Only the sum is held to the range, not the stored number: 0x80000000 - 1 is 0x7FFFFFFF and
    // is written, while 0xFFFFFFFF - 1 is still too large and is refused. INT_MIN has its own rows
    // because its negation does not fit an int, so code that flips the sign first would go wrong
    // on it.
    const Case cases[] = {
        {0, -1, 0, 0},
        {0, INT_MIN, 0, 0},
        {5, -6, 0, 5},
        {5, INT_MIN, 0, 5},
        {0x7FFFFFFF, -0x7FFFFFFF, 1, 0},
        {0x7FFFFFFF, INT_MIN, 0, 0x7FFFFFFF},
        {0, INT_MAX, 1, 0x7FFFFFFF},
        {1, INT_MAX, 0, 1},
        {0x7FFFFFFF, 1, 0, 0x7FFFFFFF},
        {0xFFFFFFFF, 1, 0, 0xFFFFFFFF}, // not 0
        {0xFFFFFFFF, 2, 0, 0xFFFFFFFF}, // not 1
        {0xFFFFFFFE, 2, 0, 0xFFFFFFFE},
        {0xFFFFFFFF, -1, 0, 0xFFFFFFFF},
        {0x80000000, -1, 1, 0x7FFFFFFF},
        {0xFFFFFFFF, INT_MIN, 1, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        const std::string row = std::to_string(c.stored) + " + " + std::to_string(c.change);
        SharedFile file;
        test::SetRawValue(kMachine, SHARED_DLLS_KEY, file.Path(), REG_DWORD, Dword(c.stored));
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(AdjustSharedDllCount(file.Path().c_str(), c.change), c.result) << row;
        if (c.result == 0) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ARITHMETIC_OVERFLOW)) << row;
        }
        EXPECT_EQ(ReadCount(file.Path()).bytes, Dword(c.after)) << row;
    }
}

// One child raises by the per-call function, two through a session each, which keeps
// the turn across its raises for a stretch: no change is lost, and none waits in vain.
TEST(SharedDllCounts, ProcessesChangingOneCountLoseNoChange) {
    constexpr int kChildren = 3;
    constexpr int kIncrements = 400;
    SharedFile file;
    const std::string start = test::UniqueName("TamrockCountStart");
    // A manual-reset event, not yet signalled: one SetEvent lets all the children go, and one that
    // reaches its wait late still finds it set. An auto-reset event would release a single child.
    const ScopedKernelHandle go(CreateEventA(nullptr, TRUE, FALSE, start.c_str()));
    ASSERT_TRUE(go.IsValid());
    // These variables are this process's own and reach a child through its environment at launch,
    // so they must stay in scope until the last child is started.
    const test::ScopedEnvironment hold("PROCESS_CHILD_HOLD", start);
    const test::ScopedEnvironment count("PROCESS_CHILD_COUNT", file.Path());
    const test::ScopedEnvironment times("PROCESS_CHILD_COUNT_TIMES", std::to_string(kIncrements));
    std::vector<ScopedKernelHandle> children;
    for (int i = 0; i < kChildren; ++i) {
        // Set anew for each child and restored at the end of the round; a child already started
        // keeps its own copy.
        const test::ScopedEnvironment session("PROCESS_CHILD_COUNT_SESSION", i == 0 ? "" : "1");
        children.push_back(test::LaunchProgram("\"" + test::ProcessChildPath() + "\""));
        ASSERT_TRUE(children.back().IsValid()) << "child " << i << ": " << GetLastError();
    }
    // All are started before any counts, so that their changes overlap.
    ASSERT_TRUE(SetEvent(go.Get()));
    for (int i = 0; i < kChildren; ++i) {
        // The children are waited for in turn, with the full time for each. The count may be read
        // only after the last one has ended.
        ASSERT_EQ(WaitForSingleObject(children[i].Get(), 120000), WAIT_OBJECT_0) << "child " << i;
        // Not an exit code the test accepts, so a failed GetExitCodeProcess also fails the check
        // below.
        DWORD exitCode = 99;
        GetExitCodeProcess(children[i].Get(), &exitCode);
        EXPECT_EQ(exitCode, 0u) << "child " << i << " (5: a raise answered 0)";
    }
    // 3 children with 400 raises each make 1200. If two processes read the same number and both
    // wrote it back plus one, the total would fall short.
    EXPECT_EQ(ReadCount(file.Path()).bytes, Dword(kChildren * kIncrements));
}

// A process that ends by ExitProcess with its session alive, just after a raise (so with
// the turn still held), leaves its count written and the turn to the next process.
TEST(SharedDllCounts, ASessionEndedByExitProcessLeavesTheTurnToOthers) {
    // ExitProcess does not unwind the stack, so the destructor of a local session does not run in
    // the child. The count must already be written by then, and the turn must come free without
    // that destructor.
    SharedFile file;
    const test::ScopedEnvironment count("PROCESS_CHILD_COUNT", file.Path());
    const test::ScopedEnvironment times("PROCESS_CHILD_COUNT_TIMES", "1");
    const test::ScopedEnvironment session("PROCESS_CHILD_COUNT_SESSION", "exit");
    const test::RunResult child = test::RunProgram("\"" + test::ProcessChildPath() + "\"", 60000);
    ASSERT_TRUE(child.finished);
    // The child's code for having reached the exit with its raise done; a plain 0 would mean it
    // took another path.
    EXPECT_EQ(child.exitCode, 7u) << "5: the raise answered 0";
    EXPECT_EQ(ReadCount(file.Path()).bytes, Dword(1));
    // The library's name of the counts' turn, which every process of it takes (other
    // tests' processes among them: they keep it for well under a second each).
    const NamedLock turn("SetupLibrary SharedDLLs count", 10000);
    // Fails if the ended child still blocked the turn, which would stall every later change of a
    // count.
    EXPECT_TRUE(turn.IsHeld()) << GetLastError();
}

// Unlike an adjustment by -1, which leaves a 0 behind, a release deletes the value once no user
// remains. A stored 0 is also deleted and reported as 0 left, not refused as a sum below 0.
TEST(SharedDllCounts, AReleaseTakesOneUserAndRemovesTheLastCount) {
    struct Case {
        const char* what;
        DWORD type; // 0: no value
        std::string bytes;
        int result;
        DWORD error; // result 0
        DWORD left;  // result 1
        Count after; // type 0: no value
    };
    // Text "7" is released to a REG_DWORD 6, while "1" goes altogether. "seven" holds no number,
    // so it fails with ERROR_INVALID_DATA and is not deleted as though it were unused.
    const Case cases[] = {
        {"another user stays", REG_DWORD, Dword(2), 1, 0, 1, {REG_DWORD, Dword(1)}},
        {"the last user goes with the value", REG_DWORD, Dword(1), 1, 0, 0, {}},
        {"a count left at 0 is removed", REG_DWORD, Dword(0), 1, 0, 0, {}},
        {"a binary number of 4 bytes counts", REG_BINARY, Dword(3), 1, 0, 2, {REG_DWORD, Dword(2)}},
        {"no count", 0, "", 0, ERROR_FILE_NOT_FOUND, 0, {}},
        {"a number written as text counts",
         REG_SZ,
         std::string("7\0", 2),
         1,
         0,
         6,
         {REG_DWORD, Dword(6)}},
        {"its last user goes with the text", REG_SZ, std::string("1\0", 2), 1, 0, 0, {}},
        {"text that holds no number stays",
         REG_SZ,
         std::string("seven\0", 6),
         0,
         ERROR_INVALID_DATA,
         0,
         {REG_SZ, std::string("seven\0", 6)}},
    };
    // The per-call function, then one session for all the cases, as a run holds it.
    for (const bool viaSession : {false, true}) {
        // Outlives the cases of a pass on purpose: a refused release must not spoil the ones that
        // follow in the same session.
        SharedCountSession session;
        for (const Case& c : cases) {
            const std::string row = std::string(viaSession ? "session: " : "") + c.what;
            SharedFile file;
            if (c.type) {
                test::SetRawValue(kMachine, SHARED_DLLS_KEY, file.Path(), c.type, c.bytes);
            }
            // Both outputs start from a marker, so a failed call that writes to them is caught.
            DWORD left = 0xDEADBEEF;
            SharedCountChange change;
            change.after = 0xDEADBEEF;
            SetLastError(0xDEADBEEF);
            const int result = viaSession ? session.Release(file.Path().c_str(), &change)
                                          : ReleaseSharedDllCount(file.Path().c_str(), &left);
            EXPECT_EQ(result, c.result) << row;
            // Brings the session's answer into the variable the per-call function fills, so the
            // checks below serve both passes.
            if (viaSession) {
                left = change.after;
                EXPECT_EQ(change.hadCount, c.result == 1) << row;
            }
            if (c.result == 0) {
                EXPECT_EQ(GetLastError(), c.error) << row;
                EXPECT_EQ(left, 0xDEADBEEF) << row << ": untouched";
            } else {
                EXPECT_EQ(left, c.left) << row;
            }
            // Read while the session is still alive, so a session that put off its writing to its
            // end would fail here.
            const Count count = ReadCount(file.Path());
            EXPECT_EQ(count.type, c.after.type) << row;
            EXPECT_EQ(count.bytes, c.after.bytes) << row;
        }
    }
}

// How an installer that counts its users reads and raises a count: a number that another
// setup wrote as text is that number, and is written back as one; a value that holds no
// number is left as it is and the raise fails.
TEST(SharedDllCounts, ARaiseReadsACountWrittenAsTextAndLeavesOneWithoutANumber) {
    struct Case {
        const char* what;
        DWORD type; // 0: no value
        std::string bytes;
        // Used only where no value exists. With 1 stored and a first count of 2 the result is 1 +
        // 1 = 2; with 0 stored it is 1, so a stored 0 is a count and not an absent one.
        DWORD firstCount;
        int read;    // ReadSharedDllCount's result
        DWORD count; // what it read
        int raised;  // RaiseSharedDllCount's result
        DWORD error; // the last error when either gave 0
        DWORD now;   // the count written: a REG_DWORD
    };
    // The limit depends on the form. Text "2147483648" is one past the largest count and holds no
    // valid number, but a REG_DWORD of 0xffffffff is read as it stands and only the raise fails.
    // Text "2147483647" can be read too, and its raise fails with the overflow error instead of
    // ERROR_INVALID_DATA.
    const Case cases[] = {
        {"no count: the first count", 0, "", 1, 0, 0, 1, ERROR_FILE_NOT_FOUND, 1},
        {"no count: another setup counted too", 0, "", 2, 0, 0, 1, ERROR_FILE_NOT_FOUND, 2},
        {"a number", REG_DWORD, Dword(1), 2, 1, 1, 1, 0, 2},
        {"a number of 0", REG_DWORD, Dword(0), 2, 1, 0, 1, 0, 1},
        {"text", REG_SZ, std::string("5\0", 2), 1, 1, 5, 1, 0, 6},
        {"text without its zero", REG_SZ, "41", 1, 1, 41, 1, 0, 42},
        {"blanks around it", REG_EXPAND_SZ, std::string(" 12 \0", 5), 1, 1, 12, 1, 0, 13},
        {"a list of one", REG_MULTI_SZ, std::string("3\0\0", 3), 1, 1, 3, 1, 0, 4},
        {"text in a binary value", REG_BINARY, std::string("9\0", 2), 1, 1, 9, 1, 0, 10},
        {"leading zeros", REG_SZ, std::string("007\0", 4), 1, 1, 7, 1, 0, 8},
        {"words", REG_SZ, std::string("many\0", 5), 1, 0, 0, 0, ERROR_INVALID_DATA, 0},
        {"empty text", REG_SZ, std::string("\0", 1), 1, 0, 0, 0, ERROR_INVALID_DATA, 0},
        {"a sign", REG_SZ, std::string("-1\0", 3), 1, 0, 0, 0, ERROR_INVALID_DATA, 0},
        {"a number and more", REG_SZ, std::string("5x\0", 3), 1, 0, 0, 0, ERROR_INVALID_DATA, 0},
        {"two numbers", REG_SZ, std::string("5 6\0", 4), 1, 0, 0, 0, ERROR_INVALID_DATA, 0},
        {"past the range", REG_SZ, std::string("2147483648\0", 11), 1, 0, 0, 0, ERROR_INVALID_DATA,
         0},
        {"far past the range", REG_SZ, std::string("99999999999999999999\0", 21), 1, 0, 0, 0,
         ERROR_INVALID_DATA, 0},
        {"text too long to read", REG_SZ, std::string(300, '1') + '\0', 1, 0, 0, 0,
         ERROR_INVALID_DATA, 0},
        {"the largest count as text", REG_SZ, std::string("2147483647\0", 11), 1, 1, 0x7fffffff, 0,
         ERROR_ARITHMETIC_OVERFLOW, 0},
        {"the largest count", REG_DWORD, Dword(0x7fffffff), 1, 1, 0x7fffffff, 0,
         ERROR_ARITHMETIC_OVERFLOW, 0},
        {"a count that no sum reaches", REG_DWORD, Dword(0xffffffff), 1, 1, 0xffffffff, 0,
         ERROR_ARITHMETIC_OVERFLOW, 0},
    };
    for (const bool viaSession : {false, true}) {
        SharedCountSession session;
        for (const Case& c : cases) {
            const std::string row = std::string(viaSession ? "session: " : "") + c.what;
            SharedFile file;
            if (c.type) {
                test::SetRawValue(kMachine, SHARED_DLLS_KEY, file.Path(), c.type, c.bytes);
            }
            DWORD count = 0xDEADBEEF;
            SetLastError(0xDEADBEEF);
            EXPECT_EQ(viaSession ? session.Read(file.Path().c_str(), &count)
                                 : ReadSharedDllCount(file.Path().c_str(), &count),
                      c.read)
                << row;
            EXPECT_EQ(count, c.read ? c.count : 0xDEADBEEF) << row;
            if (!c.read) {
                EXPECT_EQ(GetLastError(), c.error) << row;
            }
            DWORD now = 0xDEADBEEF;
            SharedCountChange change;
            change.after = 0xDEADBEEF;
            // Set again because the read may just have left the very error expected of the raise;
            // without this a raise that set none would pass.
            SetLastError(0xDEADBEEF);
            const int raised = viaSession
                                   ? session.Raise(file.Path().c_str(), c.firstCount, &change)
                                   : RaiseSharedDllCount(file.Path().c_str(), c.firstCount, &now);
            EXPECT_EQ(raised, c.raised) << row;
            if (viaSession) {
                now = change.after;
            }
            const Count after = ReadCount(file.Path());
            if (c.raised) {
                EXPECT_EQ(now, c.now) << row;
                EXPECT_EQ(after.type, static_cast<DWORD>(REG_DWORD)) << row;
                EXPECT_EQ(after.bytes, Dword(c.now)) << row;
                if (viaSession) {
                    // The read before the raise tells whether there was a count. Where there was
                    // none, `before` must be 0, even though the count starts at firstCount.
                    EXPECT_EQ(change.hadCount, c.read == 1) << row;
                    EXPECT_EQ(change.before, c.read ? c.count : 0) << row;
                }
            } else {
                EXPECT_EQ(GetLastError(), c.error) << row;
                EXPECT_EQ(now, 0xDEADBEEF) << row;
                EXPECT_EQ(after.type, c.type) << row << ": left as it is";
                // Compared in escaped form so that the zero bytes show in a failure message.
                EXPECT_EQ(test::Escaped(after.bytes), test::Escaped(c.bytes))
                    << row << ": left as it is";
            }
        }
    }
}

// The entry key of a name, below HKEY_LOCAL_MACHINE.
std::string EntryKey(const std::string& name) {
    // The name is appended directly, which works because UNINSTALL_KEY ends with a backslash. An
    // empty name thus gives the path of the list itself.
    return UNINSTALL_KEY + name;
}

// Returns the bytes with their closing zero, so the expected strings count it: "Tool One" is 8
// characters and is compared with 9 bytes. A missing value or another type gives a text in angle
// brackets, which differs from an empty string.
std::string StringValue(const std::string& key, const std::string& name) {
    DWORD type = 0;
    std::string bytes;
    if (!test::ReadRawValue(kMachine, key, name, &type, &bytes)) {
        return "<missing>";
    }
    return type == REG_SZ ? bytes : "<type " + std::to_string(type) + ">";
}

TEST(UninstallEntries, AddWritesBothValuesAndReplacesThem) {
    const std::string name = test::UniqueName("TamrockTest");
    const test::RemovedAtEnd cleanup(kMachine, EntryKey(name));
    EXPECT_EQ(AddUninstallEntry(name.c_str(), "Tool One", "C:\\Tool\\Remove.exe /all"), 1);
    EXPECT_EQ(StringValue(EntryKey(name), "DisplayName"), std::string("Tool One\0", 9));
    EXPECT_EQ(StringValue(EntryKey(name), "UninstallString"),
              std::string("C:\\Tool\\Remove.exe /all\0", 24));
    // The second command is shorter than the first, 20 bytes against 24, so a tail left over from
    // the old one would be seen.
    EXPECT_EQ(AddUninstallEntry(name.c_str(), "Tool Two", "C:\\Tool\\Remove2.exe"), 1);
    EXPECT_EQ(StringValue(EntryKey(name), "DisplayName"), std::string("Tool Two\0", 9));
    EXPECT_EQ(StringValue(EntryKey(name), "UninstallString"),
              std::string("C:\\Tool\\Remove2.exe\0", 20));
}

TEST(UninstallEntries, RemoveTakesTheEntryWithItsSubkeys) {
    const std::string name = test::UniqueName("TamrockTest");
    // A neighbour in the same list, to show that the removal stops at the named entry.
    const std::string other = test::UniqueName("TamrockTest");
    const test::RemovedAtEnd cleanup(kMachine, EntryKey(name));
    const test::RemovedAtEnd cleanupOther(kMachine, EntryKey(other));
    AddUninstallEntry(name.c_str(), "Tool", "remove.exe");
    AddUninstallEntry(other.c_str(), "Other", "other.exe");
    // On Windows NT the library walks the tree; elsewhere the system's deletion takes it,
    // and Wine's stand-in for that manages only one subkey per level: a chain.
    test::CreateKey(kMachine, EntryKey(name) + "\\Support\\Files");
    test::SetRawValue(kMachine, EntryKey(name) + "\\Support", "v", REG_SZ, std::string("x\0", 2));
    // Adds siblings on two levels, More beside Files and Components beside Support, so the walk
    // has to go on after its first subkey.
    if (GetPlatformId() == VER_PLATFORM_WIN32_NT) {
        test::CreateKey(kMachine, EntryKey(name) + "\\Support\\More");
        test::CreateKey(kMachine, EntryKey(name) + "\\Components\\A\\B");
    }
    EXPECT_EQ(RemoveUninstallEntry(name.c_str()), 1);
    EXPECT_FALSE(test::KeyExists(kMachine, EntryKey(name)));
    EXPECT_EQ(StringValue(EntryKey(other), "DisplayName"), std::string("Other\0", 6));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(RemoveUninstallEntry(name.c_str()), 0) << "removed twice";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// With an empty name the path is the list key itself, so a removal that went ahead would delete
// the entries of all installed programs.
TEST(UninstallEntries, RemoveWithAnEmptyNameLeavesTheListAlone) {
    const std::string name = test::UniqueName("TamrockTest");
    const test::RemovedAtEnd cleanup(kMachine, EntryKey(name));
    AddUninstallEntry(name.c_str(), "Tool", "remove.exe");
    test::CreateKey(kMachine, EntryKey(name) + "\\Sub");
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(RemoveUninstallEntry(""), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    const std::string list = UNINSTALL_KEY;
    // The last character cut off is the closing backslash, which leaves the path of the list key.
    EXPECT_TRUE(test::KeyExists(kMachine, list.substr(0, list.size() - 1)));
    EXPECT_TRUE(test::KeyExists(kMachine, EntryKey(name) + "\\Sub"));
    EXPECT_EQ(StringValue(EntryKey(name), "DisplayName"), std::string("Tool\0", 5));
}

TEST(UninstallEntries, ANameThatIsNotOneKeyIsRefusedAndNothingChanges) {
    const std::string entry = test::UniqueName("TamrockTest");
    const test::RemovedAtEnd cleanup(kMachine, EntryKey(entry));
    // sizeof also counts the closing zero, so minus 2 drops that zero and the backslash. This
    // holds only while UNINSTALL_KEY is a literal or an array; for a pointer sizeof would give the
    // pointer's size.
    const std::string list = std::string(UNINSTALL_KEY).substr(0, sizeof UNINSTALL_KEY - 2);
    // The values an empty name would put on the list's own key.
    const test::RemovedAtEnd listName(kMachine, list, "DisplayName");
    const test::RemovedAtEnd listCommand(kMachine, list, "UninstallString");
    // The names with a zero byte look harmless if read as C strings: the one that goes on with
    // "\B" would end at the zero and mean the entry itself, and the single zero byte would mean
    // the empty name.
    const std::string names[] = {
        "",
        entry + "\\B",
        entry + "\\",
        "\\" + entry,
        entry + std::string("\0\\B", 3),
        std::string("\0", 1),
    };
    for (const std::string& name : names) {
        const std::string row = test::Escaped(name);
        // Built with its length, as c_str() alone would lose everything from the zero byte on and
        // the library would never see it.
        const CString counted(name.data(), static_cast<int>(name.size()));
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(AddUninstallEntry(counted, "Tool", "remove.exe"), 0) << row;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << row;
        EXPECT_FALSE(test::KeyExists(kMachine, EntryKey(entry))) << row;
        EXPECT_EQ(StringValue(list, "DisplayName"), "<missing>") << row;

        // An entry of that name made by other means stays, and the entry above it too.
        test::CreateKey(kMachine, EntryKey(entry) + "\\B");
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(RemoveUninstallEntry(counted), 0) << row;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << row;
        EXPECT_TRUE(test::KeyExists(kMachine, EntryKey(entry) + "\\B")) << row;
        // Clears the entry for the next round, whose first check expects it to be absent. A
        // failure ends the test, since the later rounds would report keys left from this one.
        ASSERT_EQ(RegDeleteTreeA(kMachine, EntryKey(entry).c_str()), ERROR_SUCCESS) << row;
    }
}

} // namespace
