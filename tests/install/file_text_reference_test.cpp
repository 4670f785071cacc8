// ReplaceTextInFile against the plain form of its rule on generated files: the file split
// at every LF (a CR before it dropped), each line put through StrReplace and written with
// CR LF. Built into one program that runs in the single-byte code page 1252 and in the
// double-byte code page 932: the bytes drawn include lead bytes of 932, letters that are
// trail bytes there, a case pair of 1252, NUL, Ctrl-Z and lone CRs.
#include "setup/install/file_text.h"

#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"
#include "tests/text/drawn_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

CString Counted(const std::string& bytes) {
    return CString(bytes.data(), static_cast<int>(bytes.size()));
}

std::string ReferenceRewrite(const std::string& bytes, const std::string& find,
                             const std::string& replacement, int exact) {
    std::string result;
    size_t from = 0;
    for (;;) {
        const size_t lf = bytes.find('\n', from);
        std::string line =
            bytes.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
        if (lf != std::string::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        result += StrReplace(Counted(line), Counted(find), Counted(replacement), exact).Str();
        result += "\r\n";
        if (lf == std::string::npos) {
            return result;
        }
        from = lf + 1;
    }
}

// The reference tests' alphabet, with NUL, Ctrl-Z, CR, LF, a blank and FF.
const std::string kAlphabet = {'a',    'A',    'b',    'B',    '\\', '|',  '\x83', '\x95',
                               '\xE9', '\xC9', '\x00', '\x1A', '\r', '\n', ' ',    '\xFF'};

// Every LF with a CR before it.
std::string CrLf(const std::string& bytes) {
    std::string result;
    for (char c : bytes) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

TEST(ReplaceTextInFile, GivesTheBytesOfItsLineByLineRule) {
    test::TempDir dir;
    install_test::PrivateTempDir temp(dir / "tmp");
    const std::string path = dir / "file.txt";
    std::mt19937 random(20250312);
    int failures = 0;
    for (int n = 0; n < 150 && failures < 5; ++n) {
        const std::string find = drawn_text::Draw(random, kAlphabet, 3);
        const std::string replacement = drawn_text::Draw(random, kAlphabet, 3);
        const int exact = n % 3;
        std::string bytes = drawn_text::DrawAround(random, kAlphabet, find, 400);
        if (n % 2 != 0) {
            bytes = CrLf(bytes);
        }
        if (n % 25 == 0) {
            // Lines longer than the reader's buffer, the pattern across its boundary.
            bytes += std::string(65534, 'x') + find + std::string(70000, 'y') + find + "\r\n";
        }
        test::WriteFileBytes(path, bytes);
        const std::string expected = ReferenceRewrite(bytes, find, replacement, exact);
        ASSERT_EQ(ReplaceTextInFile(path.c_str(), Counted(find), Counted(replacement), exact), 1)
            << n;
        const std::string actual = test::ReadFileBytes(path);
        const bool same = actual == expected;
        EXPECT_TRUE(same) << "find " << test::Escaped(find) << " replacement "
                          << test::Escaped(replacement) << " exact " << exact << " code page "
                          << GetACP() << " in " << test::Escaped(bytes.substr(0, 200)) << ": "
                          << test::Escaped(actual.substr(0, 200)) << " expected "
                          << test::Escaped(expected.substr(0, 200));
        failures += same ? 0 : 1;
    }
}

} // namespace
