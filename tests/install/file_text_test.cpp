#include "setup/install/file_text.h"

#include "setup/install/ini_section_copy.h"
#include "setup/install/ini_sections.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"
#include "tests/install/fileops_test_support.h"
#include "tests/install/install_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using fileops_test::LongLine;
using fileops_test::ReadOnlyDir;
using install_test::PrivateTempDir;
using install_test::Visible;

TEST(FileContainsText, EveryReadableFileHoldsTheEmptyTextAndCaseRules) {
    test::TempDir dir;
    struct Case {
        const char* bytes; // null: the file is missing
        const char* text;
        int exact;
        int expected;
    };
    const Case cases[] = {
        {"", "", 0, 1},
        {"", "", 1, 1},
        {"abc", "", 1, 1},
        {nullptr, "", 0, 0},
        {nullptr, "abc", 0, 0},
        {"", "a", 0, 0},
        {"first\r\nsecond Line\r\n", "LINE", 0, 1},
        {"first\r\nsecond Line\r\n", "LINE", 1, 0},
        {"first\r\nsecond Line\r\n", "Line", 1, 1},
        {"first\r\nsecond", "first\r\nsecond", 0, 0}, // lines are searched one by one
        {"first\nlast", "last", 1, 1},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "search.txt";
        DeleteFileA(path.c_str());
        if (c.bytes) {
            test::WriteFileBytes(path, c.bytes);
        }
        EXPECT_EQ(FileContainsText(path.c_str(), c.text, c.exact), c.expected)
            << "file [" << (c.bytes ? Visible(c.bytes) : "missing") << "] text [" << c.text
            << "] exact " << c.exact;
    }
}

TEST(ReplaceTextInFile, EveryLineRewrittenWithALineEnd) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        const char* find;
        const char* replacement;
        int exact;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one a\r\ntwo a", "a", "x", 1, "one x\r\ntwo x\r\n"},
        {"one a\r\ntwo a\r\n", "a", "x", 1, "one x\r\ntwo x\r\n\r\n"},
        {"", "a", "x", 1, "\r\n"},
        {"Path=C:\\OLD\\a\r\n", "c:\\old", "D:\\New", 0, "Path=D:\\New\\a\r\n\r\n"},
        {"Path=C:\\OLD\\a\r\n", "c:\\old", "D:\\New", 1, "Path=C:\\OLD\\a\r\n\r\n"},
        {"a\nb\n", "b", "c", 1, "a\r\nc\r\n\r\n"},
        {"a\rb", "b", "c", 1, "a\rc\r\n"},
        {std::string("a\0a", 3), "a", "b", 1, std::string("b\0b\r\n", 5)},
        // Nothing after a Ctrl-Z is lost.
        {"[a]\r\nk=old\x1A\r\n[b]\r\nm=old", "old", "new", 1,
         "[a]\r\nk=new\x1A\r\n[b]\r\nm=new\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "replace.txt";
        test::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), c.find, c.replacement, c.exact), 1)
            << Visible(c.bytes);
        EXPECT_EQ(Visible(test::ReadFileBytes(path)), Visible(c.expected))
            << "file [" << Visible(c.bytes) << "] find [" << c.find << "] exact " << c.exact;
    }
}

TEST(ReplaceTextInFile, LongLinesStayWholeAndAreReplacedWhole) {
    test::TempDir dir;
    for (size_t length : {1022u, 1023u, 2044u, 3000u}) {
        // "old" straddles the reader's 1022-character pieces where the line is longer.
        std::string line = LongLine(length, 'a');
        const size_t at = length > 1023 ? 1020 : length - 3;
        line.replace(at, 3, "old");
        std::string expected = line;
        expected.replace(at, 3, "new");
        const std::string path = dir / "long.txt";
        test::WriteFileBytes(path, line + "\r\nold end\r\n");
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 1) << length;
        EXPECT_EQ(test::ReadFileBytes(path), expected + "\r\nnew end\r\n\r\n")
            << "line of " << length << " characters";
    }
}

TEST(ReplaceTextInFile, KeepsAttributesOfAReadOnlyFile) {
    test::TempDir dir;
    const std::string path = dir / "readonly.ini";
    test::WriteFileBytes(path, "Dir=old\r\n");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const DWORD attributes = GetFileAttributesA(path.c_str()); // Wine adds the archive bit
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 1);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::ReadFileBytes(path), "Dir=new\r\n\r\n");
}

// Files in the private temporary directory: a rewrite must leave none behind.
std::vector<std::string> Leftovers(const test::TempDir& temp) {
    return install_test::ListDirectory(temp.Path());
}

TEST(ReplaceTextInFile, FaultsGiveZeroAndChangeNothing) {
    test::TempDir dir;
    test::TempDir temp;
    PrivateTempDir privateTemp(temp.Path());
    const std::string original = "Dir=old\r\nmore old\r\n";
    const std::string path = dir / "held.ini";
    test::WriteFileBytes(path, original);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const DWORD attributes = GetFileAttributesA(path.c_str());

    { // held open without sharing: it cannot even be read
        install_test::HeldFile held(path, false);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 0);
        EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
    }
    { // held open against writers: read, but the copy back fails
        install_test::HeldFile held(path, true);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes);
    }
    EXPECT_EQ(test::ReadFileBytes(path), original);
    EXPECT_TRUE(Leftovers(temp).empty()) << Leftovers(temp).size() << " files left";

    const std::string missing = dir / "missing.ini";
    EXPECT_EQ(ReplaceTextInFile(missing.c_str(), "old", "new", 1), 0);
    EXPECT_FALSE(test::PathExists(missing));
    EXPECT_TRUE(Leftovers(temp).empty()) << Leftovers(temp).size() << " files left";
}

// A device is never opened (a read of COM1 can block for ever), and a directory is not
// touched: its attributes stay.
TEST(ReplaceTextInFile, DevicesAndDirectoriesAreRefused) {
    test::TempDir dir;
    test::TempDir temp;
    PrivateTempDir privateTemp(temp.Path());
    for (const std::string& device : {std::string("NUL"), std::string("nul"), dir / "Nul.ini",
                                      dir / "aux", std::string("\\\\.\\NUL")}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(ReplaceTextInFile(device.c_str(), "a", "b", kMatchCase), 0) << device;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << device;
    }
    const std::string sub = dir / "sub";
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const DWORD attributes = GetFileAttributesA(sub.c_str());
    EXPECT_EQ(ReplaceTextInFile(sub.c_str(), "a", "b", kMatchCase), 0);
    EXPECT_EQ(GetFileAttributesA(sub.c_str()), attributes);
    EXPECT_TRUE(Leftovers(temp).empty()) << Leftovers(temp).size() << " files left";
}

// Appends numbered lines to a file from a thread of its own, each through an open of
// its own as a log writer does, until stopped; an open that fails is tried again.
class Appender {
  public:
    explicit Appender(const std::string& path) : m_path(path), m_thread([this] { Run(); }) {}
    ~Appender() { Stop(); }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;
    // Stops and gives the number of lines appended ("appended 0" on).
    int Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_appended;
    }

  private:
    void Run() {
        while (!m_stop) {
            Append();
            Sleep(1); // with the file closed
        }
    }

    void Append() {
        const ScopedFileHandle file(CreateFileA(m_path.c_str(), FILE_APPEND_DATA,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
        if (!file.IsValid()) {
            return; // the rewrite holds it: again later
        }
        const std::string line = "appended " + std::to_string(m_appended) + "\r\n";
        DWORD written = 0;
        if (WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written,
                      nullptr) &&
            written == line.size()) {
            ++m_appended;
        }
    }

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_appended{0};
    std::thread m_thread;
};

// The numbers of the "appended N" lines of bytes.
std::multiset<int> AppendedLines(const std::string& bytes) {
    std::multiset<int> numbers;
    for (size_t at = bytes.find("appended "); at != std::string::npos;
         at = bytes.find("appended ", at + 1)) {
        numbers.insert(std::atoi(bytes.c_str() + at + 9));
    }
    return numbers;
}

// A line that another writer appends while the file is rewritten must never be lost: the
// rewrite holds the file against writers from its first read to its copy back, and a
// writer that holds the file open already keeps the rewrite from starting.
TEST(ReplaceTextInFile, NoLineAnotherWriterAppendsIsLost) {
    test::TempDir dir;
    const std::string path = dir / "log.txt";
    std::string original;
    for (int i = 0; i < 4000; ++i) {
        original += "line " + std::to_string(i) + " with an old text to replace\r\n";
    }
    test::WriteFileBytes(path, original);
    {
        const ScopedFileHandle writer(CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writer.IsValid());
        EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", kMatchCase), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(test::ReadFileBytes(path) == original) << "the file changed";
    }

    // Rewrites while the other writer appends, again where one met the writer's open.
    Appender appender(path);
    int rewritten = 0;
    int refused = 0;
    for (int attempt = 0; attempt < 400 && rewritten < 10; ++attempt) {
        const bool odd = rewritten % 2 != 0;
        if (ReplaceTextInFile(path.c_str(), odd ? "new" : "old", odd ? "old" : "new", kMatchCase)) {
            ++rewritten;
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            ++refused;
        }
    }
    const int appended = appender.Stop();
    // Both went on at once, or the test shows nothing.
    EXPECT_GT(rewritten, 0);
    EXPECT_GT(appended, 0);
    const std::string after = test::ReadFileBytes(path);
    std::multiset<int> expected;
    for (int i = 0; i < appended; ++i) {
        expected.insert(i);
    }
    const std::multiset<int> found = AppendedLines(after);
    EXPECT_EQ(found.size(), expected.size())
        << appended << " lines appended, " << rewritten << " rewrites, " << refused << " refused";
    EXPECT_TRUE(found == expected) << "every appended line, once";
    EXPECT_NE(after.find("line 3999 with an"), std::string::npos);
}

TEST(ReplaceTextInFile, ATemporaryDirectoryThatTakesNoFileLeavesTheFile) {
    test::TempDir dir;
    const std::string path = dir / "file.ini";
    test::WriteFileBytes(path, "Dir=old\r\n");
    PrivateTempDir privateTemp(ReadOnlyDir());
    EXPECT_EQ(ReplaceTextInFile(path.c_str(), "old", "new", 1), 0);
    EXPECT_EQ(test::ReadFileBytes(path), "Dir=old\r\n");
}

TEST(ReadFileLines, NonEmptyLinesAsRead) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"one\r\n\r\nthree", {"one", "three"}},
        {"one\r\n\r\nthree\r\n", {"one", "three"}},
        {" two \t\r\n", {" two \t"}},
        {"", {}},
        // The reader's pieces: a long line comes as several elements.
        {LongLine(1030, 'a'),
         {LongLine(1030, 'a').substr(0, 1022), LongLine(1030, 'a').substr(1022)}},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "lines.txt";
        test::WriteFileBytes(path, c.bytes);
        CStringArray lines;
        lines.Add("stale");
        EXPECT_EQ(ReadFileLines(path.c_str(), &lines), 1) << Visible(c.bytes);
        EXPECT_EQ(fileops_test::Items(lines), c.expected) << Visible(c.bytes);
    }
    CStringArray lines;
    lines.Add("stale");
    EXPECT_EQ(ReadFileLines((dir / "missing.txt").c_str(), &lines), 0);
    EXPECT_EQ(lines.GetSize(), 0);
}

// A file of size zero bytes, made without writing them (a sparse file where the file
// system has them).
[[nodiscard]] bool MakeZeroFile(const std::string& path, LONGLONG size) {
    const ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end = {};
    end.QuadPart = size;
    return file.IsValid() && SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) &&
           SetEndOfFile(file.Get());
}

LONGLONG FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The functions that gather a whole file into memory, on files larger than the memory
// left: 0 with ERROR_NOT_ENOUGH_MEMORY, the list emptied and the file as it was, never an
// exception out of the library.
TEST(WholeFileReads, AFileLargerThanTheMemoryLeftGivesZero) {
    constexpr size_t kLeft = 8 << 20;
    test::TempDir dir;
    test::TempDir temp;
    PrivateTempDir privateTemp(temp.Path());
    const std::string zeros = dir / "zeros.bin"; // one line of NUL bytes, 4 times the memory
    ASSERT_TRUE(MakeZeroFile(zeros, 4 * static_cast<LONGLONG>(kLeft)));
    // Lines of 1000 characters, twice the memory: section headers, then key lines.
    std::string headers;
    std::string keys = "[s]\r\n";
    while (headers.size() < 2 * kLeft) {
        headers += "[" + LongLine(998, 'a') + "]\r\n";
        keys += LongLine(1000, 'a') + "\r\n";
    }
    const std::string sections = dir / "sections.ini";
    const std::string keyLines = dir / "keys.ini";
    test::WriteFileBytes(sections, headers);
    test::WriteFileBytes(keyLines, keys);
    struct Case {
        const char* what;
        std::string file;
        std::function<int(const std::string&, CStringArray*)> call;
        bool fillsList;
    };
    const Case cases[] = {
        {"ReadFileLines", zeros,
         [](const std::string& f, CStringArray* a) { return ReadFileLines(f.c_str(), a); }, true},
        {"ListIniSections", sections,
         [](const std::string& f, CStringArray* a) { return ListIniSections(f.c_str(), a); }, true},
        {"ReadIniSectionLines", keyLines,
         [](const std::string& f, CStringArray* a) {
             return ReadIniSectionLines(f.c_str(), "s", a);
         },
         true},
        {"ReplaceTextInFile", zeros,
         [](const std::string& f, CStringArray*) {
             return ReplaceTextInFile(f.c_str(), "a", "b", kMatchCase);
         },
         false},
    };
    for (const Case& c : cases) {
        const LONGLONG size = FileSize(c.file);
        int result = -1;
        DWORD error = ERROR_SUCCESS;
        int kept = -1;
        CStringArray lines;
        lines.Add("stale");
        {
            install_test::AddressSpaceSqueeze squeeze(kLeft);
            ASSERT_TRUE(squeeze.IsSqueezed()) << c.what;
            result = c.call(c.file, &lines);
            error = GetLastError();
            kept = lines.GetSize();
            lines.RemoveAll(); // within the memory left, whatever it held
        }
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(kept, c.fillsList ? 0 : 1) << c.what;
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << c.what;
        EXPECT_EQ(FileSize(c.file), size) << c.what;
    }
    EXPECT_TRUE(Leftovers(temp).empty()) << Leftovers(temp).size() << " files left";
}

} // namespace
