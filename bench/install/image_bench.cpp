// CheckImportChain on crafted images against the same check of plain ones, in the same
// run. A crafted image has 65,535 sections and 4,095 imports of one 200-character name,
// the next link of its chain; a plain one a single section and one import of the next.
// Each is checked alone (its import a library that imports nothing) and as a chain of
// four; prints the time of each check, what it read, its verdict, and the ratio of the
// medians crafted / plain.
//   image_bench [rounds]
#include "bench/common/bench_clock.h"
#include "bench/common/bench_ratio.h"
#include "setup/install/image_imports.h"
#include "tests/harness/test_support.h"
#include "tests/install/install_test_support.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr WORD kSections = 65535;
constexpr size_t kImports = 4095;
constexpr size_t kNameLength = 200;

// "crafted2xxx...x.dll", 200 characters.
std::string LinkName(int link) {
    const std::string text = "crafted" + std::to_string(link);
    return text + std::string(kNameLength - text.size() - 4, 'x') + ".dll";
}

// Writes links images into directory, each naming the next, the last one's import a
// library that imports nothing; crafted ones or plain ones.
void WriteChain(const test::TempDir& directory, int links, bool crafted) {
    for (int link = 1; link <= links; ++link) {
        const std::vector<std::string> imports(crafted ? kImports : 1, LinkName(link + 1));
        test::WriteFileBytes(directory / LinkName(link),
                             install_test::SyntheticImage(IMAGE_FILE_MACHINE_I386, imports, {},
                                                          false, crafted ? kSections - 1 : 0));
    }
    test::WriteFileBytes(directory / LinkName(links + 1),
                         install_test::SyntheticImage(IMAGE_FILE_MACHINE_I386, {}));
}

struct Check {
    int passed = 0;
    ImportChainResult result;
};

Check CheckChain(const test::TempDir& directory) {
    Check check;
    check.passed = CheckImportChain((directory / LinkName(1)).c_str(), IMAGE_FILE_MACHINE_I386,
                                    {directory.Path().c_str()}, &check.result);
    return check;
}

std::string VerdictOf(const Check& check) {
    if (check.passed) {
        return "passed";
    }
    return "refused: " + check.result.damage.Str();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) {
        std::printf("usage: image_bench [rounds]\n");
        return 1;
    }
    for (const int links : {1, 4}) {
        test::TempDir crafted;
        test::TempDir plain;
        WriteChain(crafted, links, true);
        WriteChain(plain, links, false);
        std::vector<double> craftedTimes;
        std::vector<double> plainTimes;
        Check craftedCheck;
        Check plainCheck;
        // The contenders take turns going first.
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((round + turn) % 2 == 0) {
                    craftedTimes.push_back(
                        bench::Time([&] { craftedCheck = CheckChain(crafted); }));
                } else {
                    plainTimes.push_back(bench::Time([&] { plainCheck = CheckChain(plain); }));
                }
            }
        }
        if (!plainCheck.passed) {
            std::printf("the plain chain of %d failed: %s\n", links, VerdictOf(plainCheck).c_str());
            return 1;
        }
        std::printf("a chain of %d (%d sections, %u imports of a %u-character name a link):\n",
                    links, kSections, static_cast<unsigned>(kImports),
                    static_cast<unsigned>(kNameLength));
        std::printf("  crafted %10.3f ms, read %lu bytes, %s\n", bench::Median(craftedTimes) * 1e3,
                    static_cast<unsigned long>(craftedCheck.result.bytesRead),
                    VerdictOf(craftedCheck).c_str());
        std::printf("  plain   %10.3f ms, read %lu bytes, %s\n", bench::Median(plainTimes) * 1e3,
                    static_cast<unsigned long>(plainCheck.result.bytesRead),
                    VerdictOf(plainCheck).c_str());
        std::printf(
            "  crafted / plain: %s\n",
            bench::Describe(bench::CompareRounds(craftedTimes, plainTimes), rounds).c_str());
    }
    return 0;
}
