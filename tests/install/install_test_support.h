// What the installation tests share: the fixture libraries, file times, directory
// listings, a file held open by another process, and the prefix state that the
// replacement at the next start changes (WININIT.INI, the delayed moves).
#pragma once

#include "base/scoped_handle.h"
#include "setup/install/pending_operations.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace install_test {

// Path of the fixture library name (without ".dll") that the build made.
std::string Fixture(const std::string& name);
// Path of the import fixture library name (without ".dll"): chksys, chkbase, chkbeside,
// chkabsent, chkdeep, chkloopa, chkloopb, chkapiset (see fixtures/imports).
std::string ImportFixture(const std::string& name);
// The bytes of a small image for machine (IMAGE_FILE_MACHINE_I386 or a 64-bit one), laid
// out as a linker lays one out: the headers, then one section that holds the import table
// of imports, the delay-load table of delayed (its names given by address instead of
// relative address when delayByAddress), the thunks and the names. A crafted table puts
// emptySections more sections before that one, each a page of zeros above the tables.
std::string SyntheticImage(WORD machine, const std::vector<std::string>& imports,
                           const std::vector<std::string>& delayed = {},
                           bool delayByAddress = false, WORD emptySections = 0);
// A copy of the bytes of an i386 image that says it is an x86-64 one: its machine and its
// optional header's kind changed, nothing else.
std::string As64BitImage(std::string image);

// Sets the last-write time of a file or a directory: whole seconds since 1970 plus 100 ns
// ticks.
[[nodiscard]] bool SetWriteTime(const std::string& path, time_t seconds, unsigned ticks = 0);

// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& directory);

// True when every component after the drive has at most 8 characters, optionally a
// dot and at most 3 more, and no blank.
bool IsShortForm(const std::string& path);

// path opened by another process (file_holder.exe) until Release() or the end of the
// object: without sharing, or letting others read it when shareRead is true.
class HeldFile {
  public:
    explicit HeldFile(const std::string& path, bool shareRead = false);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool IsHeld() const { return m_held; }
    // Lets go and waits until the holder has ended.
    void Release();

  private:
    ScopedKernelHandle m_ready;
    ScopedKernelHandle m_release;
    ScopedKernelHandle m_process;
    bool m_held = false;
};

// The system's list of delayed moves as (existing, new name) pairs of NT paths
// ("\??\C:\..."); an empty new name is a deletion.
using MoveList = std::vector<std::pair<std::string, std::string>>;
MoveList PendingMoves();
// "\??\" and the path, as the system records it.
std::string NtName(const std::string& path);

// Puts the prefix's WININIT.INI, wininit.bak and delayed moves back as they were when
// the object was made.
class RebootStateGuard {
  public:
    RebootStateGuard();
    ~RebootStateGuard();
    RebootStateGuard(const RebootStateGuard&) = delete;
    RebootStateGuard& operator=(const RebootStateGuard&) = delete;

  private:
    struct SavedFile {
        std::string path;
        bool existed = false;
        std::string bytes;
    };
    SavedFile m_wininit;
    SavedFile m_backup;
    bool m_hadMoves = false;
    std::vector<BYTE> m_moves;
};

std::string WininitPath();
// The delayed-move list's raw bytes, or "(none)" without a list: for comparisons byte for
// byte.
std::string PendingMovesBytes();
// Removes WININIT.INI, wininit.bak and the delayed moves (under a RebootStateGuard, which
// puts them back); Fail()s when one stays.
void ClearRebootState();
// The one name of five digits in directory (a temporary copy), empty when there is none;
// two of them Fail().
std::string TemporaryIn(const std::string& directory);
// Operations one a line, "<path> <- <new file>" or "<path> <- (deleted)".
std::string Operations(const std::vector<PendingFileOperation>& operations);

// Shows CR and LF, so that failure messages tell line ends apart.
std::string Visible(const std::string& text);

// Runs Wine's start-up processing of the prefix ("wineboot -r"): it carries out the
// [rename] section of WININIT.INI and the delayed moves. True when it ran to its end.
[[nodiscard]] bool RestartPrefix();

} // namespace install_test

namespace install_test {

// Points TMP and TEMP of this process at a directory of its own for the object's life,
// so that GetTempPathA (and so MakeTempFileName) answers with it.
class PrivateTempDir {
  public:
    // directory: where the temporary directory is to be (it need not exist).
    explicit PrivateTempDir(const std::string& directory);

  private:
    test::ScopedEnvironment m_tmp;
    test::ScopedEnvironment m_temp;
};

} // namespace install_test

namespace install_test {

// The five-digit names that MakeUniqueName draws in one second, in order: the runtime's
// rand() formula from the seed time(nullptr), with state of its own.
std::vector<std::string> Candidates(time_t seed, int count);

// Creates, in directory, the first count names drawn with seed; returns their paths.
std::vector<std::string> TakeCandidates(const std::string& directory, time_t seed, int count);

// Waits for the start of the next second and returns it, so that what follows has
// nearly all of one second with one seed.
time_t NextSecond();

} // namespace install_test

namespace install_test {

// Every free region of this process's address space is reserved while the object
// lives, but for one of left bytes: an allocation beyond that fails.
class AddressSpaceSqueeze {
  public:
    explicit AddressSpaceSqueeze(size_t left);
    ~AddressSpaceSqueeze();
    AddressSpaceSqueeze(const AddressSpaceSqueeze&) = delete;
    AddressSpaceSqueeze& operator=(const AddressSpaceSqueeze&) = delete;
    bool IsSqueezed() const { return m_squeezed; }

  private:
    struct Block {
        void* address;
        size_t size;
    };
    std::vector<Block> m_blocks;
    bool m_squeezed = false;
};

} // namespace install_test
