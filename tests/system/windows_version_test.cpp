#include "setup/system/windows_version.h"

#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What each identity reports: Wine's version tables, and the rule of IsWindows4OrLater.
struct Identity {
    const char* name;
    int platform;
    int major;
    int minor;
    int windows4OrLater;
};

const Identity kIdentities[] = {
    {"", 2, 6, 1, 1},       // Wine's default: Windows NT 6.1
    {"win95", 1, 4, 0, 1},  // Windows 95 family
    {"nt351", 2, 3, 51, 0}, // Windows NT 3.51
    {"nt40", 2, 4, 0, 1},   // Windows NT 4.0
    {"win31", 0, 3, 10, 0}, // Win32s on Windows 3.1
};

const Identity& Expected() {
    const std::string running = test::WineIdentity();
    for (const Identity& identity : kIdentities) {
        if (running == identity.name) {
            return identity;
        }
    }
    ADD_FAILURE() << "unknown identity " << running;
    return kIdentities[0];
}

TEST(WindowsVersion, QueriesGiveTheIdentitysVersion) {
    const Identity& expected = Expected();
    SCOPED_TRACE(std::string("identity '") + expected.name + "'");
    EXPECT_EQ(GetPlatformId(), expected.platform);
    EXPECT_EQ(GetMajorVersion(), expected.major);
    EXPECT_EQ(GetMinorVersion(), expected.minor);
    EXPECT_EQ(IsWindows4OrLater(), expected.windows4OrLater);
    // Asked again, the same (nothing cached that could go stale or differ).
    EXPECT_EQ(GetPlatformId(), expected.platform);
}

TEST(WindowsVersion, IsForPlatformOverMasks) {
    const Identity& expected = Expected();
    const int w4 = expected.windows4OrLater; // picks position 2 or 3 for platform 2
    struct Case {
        const char* mask;
        int platform;
        int result;
    };
    const Case cases[] = {
        {"111", 0, 1},      // "111" comes before the platform test
        {"111", 1, 1},      //
        {"111", 2, 1},      //
        {"111", 7, 1},      // even an unknown platform
        {"100", 0, 0},      // Win32s has no position
        {"100", 1, 1},      //
        {"011", 1, 0},      //
        {"010", 2, w4},     // NT 4 or later: position 2
        {"001", 2, 1 - w4}, // NT 3.x: position 3
        {"110", 2, w4},     //
        {"101", 2, 1 - w4}, //
        {"1", 2, 0},        // missing positions count as not '1'
        {"1", 1, 1},        //
        {"", 1, 0},         //
        {"", 2, 0},         //
        {"01", 2, w4},      // position 3 missing
        {"x1x", 2, w4},     // anything but '1' counts as not
        {"222", 1, 0},      //
        {"111 ", 0, 0},     // not exactly "111"
        {"110", 3, 0},      // unknown platforms get 0
        {"110", -1, 0},     //
        {"1111", 1, 1},     // extra characters are ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsForPlatform(c.mask, c.platform), c.result)
            << "identity '" << expected.name << "', mask '" << c.mask << "', platform "
            << c.platform;
    }
}

} // namespace
