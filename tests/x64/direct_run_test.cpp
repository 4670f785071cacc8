// tamrock.exe and tamrock64.exe started directly, each by an installer of its own, from
// one folder that holds the lists of both sets: each reads only the lists of its own set,
// installs into the system directory of its own bitness and registers in its own view.
#include "tests/app/app_paths.h"
#include "tests/app/tamrock_run.h"
#include "tests/x64/x64_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::Copy;
using x64test::Half;

// One round of the test: is64 decides which lists, system directory and registry view count as the
// program's own.
struct Program {
    const char* name;
    bool is64;
};

// Each round builds a fresh folder with both programs, both sets of lists and the files they name,
// runs one program there, then looks in both system directories and both views. Since everything
// the other set needs is present too, a program that read the wrong list could install from it and
// be noticed.
TEST(DirectRun, EachProgramReadsOnlyTheListsOfItsOwnSet) {
    const Program programs[] = {{"tamrock.exe", false}, {"tamrock64.exe", true}};
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        test::TempDir setup;
        ASSERT_TRUE(Copy(apptest::TamrockExe(), setup / "tamrock.exe"));
        ASSERT_TRUE(Copy(apptest::Tamrock64Exe(), setup / "tamrock64.exe"));
        // Names are drawn anew in each round, so what the first program installed cannot pass for
        // the work of the second.
        const std::string file32 = test::UniqueName("tk32") + ".dll";
        const std::string file64 = test::UniqueName("tk64") + ".dll";
        const std::string driver32 = test::UniqueName("Tamrock 32-bit list driver ");
        const std::string driver64 = test::UniqueName("Tamrock 64-bit list driver ");
        // The two sources share a base name but differ in bitness; the copies get separate names
        // so that both fit in one folder.
        ASSERT_TRUE(Copy(apptest::ExampleSetupFile("tamtext.dll"), setup / file32));
        ASSERT_TRUE(Copy(apptest::ExampleSetupFile("x64\\tamtext.dll"), setup / file64));
        test::WriteFileBytes(setup / "ODBCFile.dat", file32 + "\r\n");
        test::WriteFileBytes(setup / "ODBCSrce.dat", driver32 + "|Driver=" + file32 + "\r\n");
        test::WriteFileBytes(setup / "ODBCFile64.dat", file64 + "\r\n");
        test::WriteFileBytes(setup / "ODBCSrce64.dat", driver64 + "|Driver=" + file64 + "\r\n");

        const Half own = program.is64 ? x64test::Half64() : x64test::Half32();
        const Half other = program.is64 ? x64test::Half32() : x64test::Half64();
        const std::string ownFile = program.is64 ? file64 : file32;
        const std::string otherFile = program.is64 ? file32 : file64;
        const std::string ownDriver = program.is64 ? driver64 : driver32;
        const std::string otherDriver = program.is64 ? driver32 : driver64;
        // All four pairs of directory and file are covered, though only the first should come to
        // exist: a failing run may leave a file in one of the others. The driver cleanups take
        // both names in both views for the same reason.
        apptest::PrefixFileGuard guards[] = {{own.systemDir, ownFile},
                                             {own.systemDir, otherFile},
                                             {other.systemDir, ownFile},
                                             {other.systemDir, otherFile}};
        apptest::OdbcDriverCleanup cleanOwn({driver32, driver64}, own.view);
        apptest::OdbcDriverCleanup cleanOther({driver32, driver64}, other.view);

        apptest::RunOptions options;
        // Fields are separated by '|': the setup folder is the first, the next two stay empty and
        // the option is the fourth.
        options.tail = setup.Path() + " | | | /EXITCODES";
        options.currentDir = setup.Path();
        const apptest::TamrockRun run = apptest::RunTamrock(setup / program.name, options);
        // Ends the whole test, not just this round, since the exit code and the checks below mean
        // nothing for a run that did not finish.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);

        // The machine type proves more than the name does: it shows that the file there has the
        // bitness of the directory.
        EXPECT_EQ(x64test::ImageMachine(own.systemDir + "\\" + ownFile), own.machine)
            << ownFile << " in the " << own.name << " system directory";
        const apptest::RegistryValue driver = x64test::DriverValue(own, ownDriver, "Driver");
        ASSERT_TRUE(driver.found) << ownDriver << " in the " << own.name << " view";
        // The registered path goes through FileOfHalf first, because one system32 spelling can
        // mean different directories to 32-bit and 64-bit programs.
        EXPECT_EQ(x64test::ImageMachine(x64test::FileOfHalf(own, driver.value)), own.machine)
            << "the file that the " << own.name << " view's Driver value names: " << driver.value;
        EXPECT_TRUE(x64test::DriverListed(own, ownDriver));
        EXPECT_FALSE(test::PathExists(other.systemDir + "\\" + ownFile))
            << ownFile << " in the " << other.name << " system directory";
        EXPECT_FALSE(x64test::DriverValue(other, ownDriver, "Driver").found)
            << ownDriver << " in the " << other.name << " view";
        // The other set's file and driver must be missing from both halves, not only from the
        // program's own. After tamrock.exe, for example, file64 may be in neither system directory
        // and driver64 in neither view.
        for (const Half& half : {own, other}) {
            EXPECT_FALSE(test::PathExists(half.systemDir + "\\" + otherFile))
                << "the other set's " << otherFile << " in the " << half.name
                << " system directory";
            EXPECT_FALSE(x64test::DriverValue(half, otherDriver, "Driver").found)
                << "the other set's " << otherDriver << " in the " << half.name << " view";
        }
    }
}

} // namespace
