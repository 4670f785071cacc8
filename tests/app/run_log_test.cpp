// The log writer of unattended runs: its line format, its escapes, and a log that
// cannot be made.
#include "app/run_log.h"

#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>

using test::Escaped;

namespace {

TEST(RunLog, LinesAreFourColumnsWithTheirEscapesWrittenAtOnce) {
    test::TempDir dir;
    const std::string path = dir / "run.log";
    // The old content is also longer than the first new line, so an Open that did not empty the
    // file would leave a tail that the first comparison shows.
    test::WriteFileBytes(path, "an older log that is replaced, longer than the new one\r\n");
    RunLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    log.Write("start", "tamrock", "normal", LogDetail().Add("source", "C:\\a b").Add("admin", ""));
    // Written through: another reader sees the line while the log is still open.
    EXPECT_EQ(Escaped(test::ReadFileBytes(path)),
              Escaped("start\ttamrock\tnormal\tsource=C:\\a b; admin=\r\n"));
    // The literal holds eight characters and its own terminator makes nine. AddBytes gets the
    // length 9, so the zeros inside and both at the end must appear as %00.
    const char keywords[] = "D\0K=1;x\0";
    log.Write("box", "Tab\there", "odd%;\x7F",
              LogDetail().Add("text", "two\nlines\r").AddBytes("keywords", keywords, 9));
    // Without a detail the third tab is still written, so the line keeps its four columns.
    log.Write("end", "tamrock", "done");
    EXPECT_EQ(Escaped(test::ReadFileBytes(path)),
              Escaped("start\ttamrock\tnormal\tsource=C:\\a b; admin=\r\n"
                      "box\tTab%09here\todd%25%3B%7F\ttext=two%0Alines%0D; "
                      "keywords=D%00K=1%3Bx%00%00\r\n"
                      "end\ttamrock\tdone\t\r\n"));
}

TEST(RunLog, ALogThatCannotBeMadeWritesNothing) {
    test::TempDir dir;
    const std::string missingDir = dir / "missing\\run.log";
    RunLog log;
    EXPECT_FALSE(log.Open(missingDir.c_str()));
    // Read straight after Open, before another system call can replace the thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(log.IsOpen());
    log.Write("start", "tamrock", "normal");
    EXPECT_FALSE(test::PathExists(missingDir));
    EXPECT_FALSE(test::PathExists(dir / "missing")) << "its directory is not created";
}

} // namespace
