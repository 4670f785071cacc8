/*
 * Writes scratch files byte by byte and checks what LineReader makes of them: where lines end, how
 * long lines are cut, and how reading works together with the message queue. ReadAll drives a
 * reader to its end and records each piece with its end-of-line flag, so a whole file can be
 * compared with an expected list. The later tests call ReadLine themselves, because they count
 * dispatched messages between reads or look at a reader that never opened.
 */
#include "setup/text/line_reader.h"

#include "tests/harness/test_support.h"
#include "tests/harness/message_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one ReadLine call delivered. If endedLine is false the piece was cut at the length limit
// and the next one continues the same line; the last piece of a file counts as ended even without
// a line end.
struct Piece {
    std::string text;
    bool endedLine;
    bool operator==(const Piece& other) const {
        return text == other.text && endedLine == other.endedLine;
    }
};

// Found by gtest through the namespace of Piece when a comparison fails. The text is cut to 40
// characters because pieces can be 1022 long; the size in front still tells them apart.
std::ostream& operator<<(std::ostream& out, const Piece& piece) {
    return out << "{" << piece.text.size() << " chars \"" << piece.text.substr(0, 40) << "\", "
               << (piece.endedLine ? "ended" : "cut") << "}";
}

// The flag describes the latest read, so it is asked for before the next one. The text is copied
// into the Piece, as line is reused.
std::vector<Piece> ReadAll(const std::string& path) {
    std::vector<Piece> pieces;
    LineReader reader(path.c_str());
    CString line;
    while (reader.ReadLine(line)) {
        pieces.push_back({line.Str(), reader.LastPieceEndedLine()});
    }
    return pieces;
}

std::string Printable(const std::string& bytes) {
    std::string out;
    // Taken as unsigned, since a negative char would be widened and print as \xFFFFFFE4 instead of
    // \xE4.
    for (unsigned char c : bytes.substr(0, 60)) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return bytes.size() > 60 ? out + "... (" + std::to_string(bytes.size()) + " bytes)" : out;
}

TEST(LineReader, DeliversLinesAndTheLastReadAsTheRulesSay) {
    const std::string k1022(1022, 'a');
    struct Case {
        std::string bytes;
        std::vector<Piece> expected;
    };
    // A line end at the end of the file is followed by one more, empty piece: "a\n" gives "a" and
    // "", while "a" gives a single piece. With 1022 characters and "\n" the first read is full,
    // the second finds just the line end, and the third is that empty last piece.
    const std::vector<Case> cases = {
        {"", {{"", true}}},
        {"a", {{"a", true}}},
        {"a\n", {{"a", true}, {"", true}}},
        {"a\r\n", {{"a", true}, {"", true}}},
        {"a\nb", {{"a", true}, {"b", true}}},
        {"a\r\nb\r\n", {{"a", true}, {"b", true}, {"", true}}},
        {"\n\n", {{"", true}, {"", true}, {"", true}}},
        // Text mode drops only the CR of a CR LF; other CRs are text.
        {"a\rb\r\r\n", {{"a\rb\r", true}, {"", true}}},
        {"\r", {{"\r", true}}},
        // NUL bytes and bytes above 127 are kept where they stand.
        {std::string("a\0b\n\0\n", 6),
         {{std::string("a\0b", 3), true}, {std::string(1, '\0'), true}, {"", true}}},
        {"\xE4\xFF\x80=\xA0\n", {{"\xE4\xFF\x80=\xA0", true}, {"", true}}},
        // 1022 characters fill one read; the line end comes with the next.
        {k1022 + "\n", {{k1022, false}, {"", true}, {"", true}}},
        {k1022, {{k1022, false}, {"", true}}},
        {k1022.substr(1) + "\n", {{k1022.substr(1), true}, {"", true}}},
        {k1022 + "b\r\nc", {{k1022, false}, {"b", true}, {"c", true}}},
        // A CR LF split by the piece boundary is still one line end.
        {k1022.substr(1) + "\r\nc", {{k1022.substr(1), true}, {"c", true}}},
        {k1022 + k1022 + "xyz\n", {{k1022, false}, {k1022, false}, {"xyz", true}, {"", true}}},
        // Ctrl-Z ends a file read in text mode.
        {"a\nb\x1A"
         "c\nd\n",
         {{"a", true}, {"b", true}}},
    };
    test::TempDir dir;
    const std::string path = dir / "lines.txt";
    for (const Case& c : cases) {
        test::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(ReadAll(path), c.expected) << "file bytes [" << Printable(c.bytes) << "]";
    }
}

TEST(LineReader, AVeryLongLineComesInPiecesThatJoinToTheLine) {
    std::string line;
    // The letters repeat every 26 and 1022 is not a multiple of 26, so a piece lost, doubled or
    // swapped would show in the joined text.
    for (int i = 0; line.size() < 100000; ++i) {
        line += static_cast<char>('A' + i % 26);
    }
    test::TempDir dir;
    const std::string path = dir / "long.txt";
    test::WriteFileBytes(path, line + "\r\nnext\r\n");
    const std::vector<Piece> pieces = ReadAll(path);
    // 100000 / 1022 is 97, so there are 97 full pieces, one of the remaining 866 characters, then
    // "next" and the empty last piece: 100 in all.
    ASSERT_EQ(pieces.size(), 100000 / 1022 + 1 + 2u);
    std::string joined;
    size_t i = 0;
    for (; !pieces[i].endedLine; ++i) {
        EXPECT_EQ(pieces[i].text.size(), 1022u) << "piece " << i;
        joined += pieces[i].text;
    }
    joined += pieces[i].text;
    EXPECT_EQ(i, 100000 / 1022u);
    EXPECT_EQ(joined, line);
    EXPECT_EQ(pieces[i + 1], (Piece{"next", true}));
    EXPECT_EQ(pieces[i + 2], (Piece{"", true}));
}

TEST(LineReader, PumpsOneMessageBeforeEveryRead) {
    test::TempDir dir;
    const std::string path = dir / "three.txt";
    test::WriteFileBytes(path, "a\nb\nc\n");
    MessageCounter counter(10);
    LineReader reader(path.c_str());
    CString line;
    int reads = 0;
    while (reader.ReadLine(line)) {
        ++reads;
        EXPECT_EQ(counter.Dispatched(), reads) << "after read " << reads;
    }
    // Three lines and the empty piece after the last line end.
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(counter.Dispatched(), 4); // the call that reports the end does not pump
}

TEST(LineReader, WithoutPumpReadsTheSameLinesAndDispatchesNothing) {
    test::TempDir dir;
    const std::string path = dir / "three.txt";
    test::WriteFileBytes(path, "a\r\nb\n\nc");
    MessageCounter counter(10);
    LineReader reader(path.c_str(), LineReader::NoPump);
    std::vector<std::string> lines;
    CString line;
    while (reader.ReadLine(line)) {
        lines.push_back(line.Str());
    }
    // The file ends without a line end, so "c" is the last piece and no empty one follows.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(counter.Dispatched(), 0);
}

TEST(LineReader, AMissingFileHasNoLinesAndIsNotCreated) {
    test::TempDir dir;
    const std::string path = dir / "missing.txt";
    MessageCounter counter(3);
    LineReader reader(path.c_str());
    // Starts with text so that a failing ReadLine that cleared its argument would be noticed.
    CString line = "untouched";
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_STREQ(line, "untouched");
    EXPECT_EQ(counter.Dispatched(), 0);
    EXPECT_FALSE(test::PathExists(path));
}

// The path exists here, unlike in the test above, but it still can't be opened for reading as a
// file.
TEST(LineReader, ADirectoryIsNotReadable) {
    test::TempDir dir;
    LineReader reader(dir.Path().c_str());
    CString line;
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.ReadLine(line));
}

} // namespace
