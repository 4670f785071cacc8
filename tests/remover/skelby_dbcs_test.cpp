// skelby in code page 932, where the second byte of a double-byte character can be
// 0x5C (the backslash) or 0x7C (the "|"): "\x83\x5C" and "\x83\x7C" are one character
// each, and neither may cut the directory, the pattern or the flag.
#include "tests/remover/skelby_fixture.h"

#include <gtest/gtest.h>

namespace {

using test::Listing;
using test::RunCase;

const std::string kSo = "\x83\x5C";
const std::string kPo = "\x83\x7C";

TEST(SkelbyDoubleByte, CutsItsTextByCharacters) {
    ASSERT_EQ(GetACP(), 932u) << "the test needs the code page 932";
    const Listing files = {{kPo + "1.tmp", "p"}, {kSo + "2.tmp", "s"}, {"keep.txt", "k"}};
    const RunCase runs[] = {
        {"<D>\\" + kPo + "*.tmp|TRUE",
         files,
         {{kPo + "1.bak", "p"}, {kSo + "2.tmp", "s"}, {"keep.txt", "k"}}},
        {"<D>\\" + kPo + "*.tmp", files, {{kSo + "2.tmp", "s"}, {"keep.txt", "k"}}},
        {"<D>\\" + kSo + "*.tmp", files, {{kPo + "1.tmp", "p"}, {"keep.txt", "k"}}},
        {"<D>\\" + kSo + "\\*.tmp|TRUE",
         {{kSo + "\\", "<dir>"}, {kSo + "\\a.tmp", "a"}},
         {{kSo + "\\", "<dir>"}, {kSo + "\\a.bak", "a"}}},
        // The backup name of the first is the second, which the pattern matched too.
        {"<D>\\" + kSo + ".*|TRUE",
         {{kSo + ".txt", "t"}, {kSo + ".bak", "b"}},
         {{kSo + ".txt", "t"}, {kSo + ".bak", "b"}}},
    };
    for (const RunCase& run : runs) {
        ExpectRun(run);
    }
}

} // namespace
