/*
 * Reads files back through WholeLineReader and checks that a line comes out in one piece, however
 * long it is. Input without a Ctrl-Z byte is judged against LineReader, whose pieces are joined
 * first; input with one has its expected lines written out. The other tests hold the reader to one
 * dispatched message per line and to its behaviour on a path that cannot be opened.
 */
#include "setup/text/whole_line_reader.h"

#include "setup/text/line_reader.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"
#include "tests/harness/message_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> WholeLines(const std::string& path) {
    std::vector<std::string> lines;
    WholeLineReader reader(path.c_str());
    EXPECT_TRUE(reader.IsOpen()) << path;
    CString line;
    while (reader.ReadLine(line)) {
        lines.push_back(line.Str());
    }
    // ReadLine's false ends the loop without telling why, so a read error would otherwise pass for
    // a shorter file.
    EXPECT_FALSE(reader.Failed()) << path;
    return lines;
}

// LineReader's pieces joined into the lines they belong to.
std::vector<std::string> JoinedPieces(const std::string& path) {
    std::vector<std::string> lines;
    LineReader reader(path.c_str());
    CString piece;
    // Starts false so that the first piece is pushed; back() on the empty vector would be
    // undefined.
    bool continues = false;
    while (reader.ReadLine(piece)) {
        if (continues) {
            lines.back() += piece.Str();
        } else {
            lines.push_back(piece.Str());
        }
        // Describes the piece just read and so decides about the next one: "ab" without a line
        // end, then "c" with one, become the single line "abc".
        continues = !reader.LastPieceEndedLine();
    }
    return lines;
}

// Without a Ctrl-Z byte the lines are LineReader's, joined: the same line ends, CR
// rule, NUL bytes and last line, whatever the length of a line.
TEST(WholeLineReader, ReadsTheLinesOfTheLineReaderJoined) {
    const std::string k1022(1022, 'a');
    const std::string k70000(70000, 'b'); // longer than the reader's buffer
    // The entry with NUL bytes passes its length, 6, because a string built from the literal alone
    // would stop at the first NUL. In the last two entries the CR before the LF is byte 65536 and
    // the LF is the first byte after it.
    const std::string files[] = {
        "",
        "a",
        "a\n",
        "a\r\nb\r\n",
        "\n\n",
        "a\rb\r\r\n",
        "\r",
        "a\r",
        std::string("a\0b\n\0\n", 6),
        "\xE4\xFF\x80=\xA0\n",
        k1022 + "\n",
        k1022,
        k1022.substr(1) + "\r\nc",
        k1022 + k1022 + "xyz\n",
        k70000 + "\r\n" + k70000,
        // A CR LF split across the reader's buffer boundary is one line end.
        std::string(65535, 'c') + "\r\nd\r\n",
        std::string(65534, 'c') + "\r\r\nd",
    };
    test::TempDir dir;
    const std::string path = dir / "lines.txt";
    for (const std::string& bytes : files) {
        test::WriteFileBytes(path, bytes);
        const std::vector<std::string> expected = JoinedPieces(path);
        EXPECT_EQ(WholeLines(path), expected)
            << "file bytes " << test::Escaped(bytes.substr(0, 80));
    }
}

TEST(WholeLineReader, KeepsCtrlZAndWhatFollowsIt) {
    // The literals are split after \x1A because a hex escape takes in every hex digit that
    // follows, and 'c' is one. A line end at the end of the file is followed by one more, empty
    // line, hence the "" that closes two of the rows.
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\x1A"
         "c\nd\n",
         {"a",
          "b\x1A"
          "c",
          "d", ""}},
        {"\x1A", {"\x1A"}},
        {"[rename]\r\nNUL=A\r\n\x1A\r\n[rename]\r\nNUL=B\r\n",
         {"[rename]", "NUL=A", "\x1A", "[rename]", "NUL=B", ""}},
    };
    test::TempDir dir;
    const std::string path = dir / "ctrlz.txt";
    for (const auto& c : cases) {
        test::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(WholeLines(path), c.lines) << "file bytes " << test::Escaped(c.bytes);
    }
}

TEST(WholeLineReader, PumpsOneMessageBeforeEveryLine) {
    test::TempDir dir;
    const std::string path = dir / "three.txt";
    test::WriteFileBytes(path, "a\n" + std::string(3000, 'b') + "\nc\n");
    MessageCounter counter(10);
    WholeLineReader reader(path.c_str());
    CString line;
    int reads = 0;
    while (reader.ReadLine(line)) {
        ++reads;
        EXPECT_EQ(counter.Dispatched(), reads) << "after line " << reads;
    }
    // "a", the 3000 bytes of 'b', "c" and the empty line after the last line end.
    EXPECT_EQ(reads, 4);
    // Still 4 after the call that returned false: finding the end of the file dispatches nothing.
    EXPECT_EQ(counter.Dispatched(), 4);
}

TEST(WholeLineReader, AMissingFileOrADirectoryIsNotOpen) {
    test::TempDir dir;
    for (const std::string& path : {dir / "missing.txt", dir.Path()}) {
        WholeLineReader reader(path.c_str());
        CString line = "untouched";
        EXPECT_FALSE(reader.IsOpen()) << path;
        EXPECT_FALSE(reader.ReadLine(line)) << path;
        EXPECT_STREQ(line, "untouched");
        // Asked after IsOpen and ReadLine, so neither may reset the error code of the failed open
        // to 0.
        EXPECT_NE(GetLastError(), 0u) << path;
    }
    EXPECT_FALSE(test::PathExists(dir / "missing.txt"));
    bool visited = false;
    EXPECT_FALSE(
        ForEachWholeLine((dir / "missing.txt").c_str(), [&](const CString&) { visited = true; }));
    // Read directly after the call, before anything else can change the thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(visited);
}

} // namespace
