/*
 * Sets up the conditions that install tests need and reads back what an install leaves behind:
 * fixture paths, PE images built in memory, files held open by a helper process, and the file
 * moves that Windows keeps for its next start. That last state is machine-wide. ReadPendingValue
 * fetches it for PendingMoves, PendingMovesBytes and RebootStateGuard, and a test constructs the
 * guard before calling ClearRebootState so that the earlier state is put back at the end. The
 * remaining helpers occupy predictable temporary names and use up address space.
 */
#include "tests/install/install_test_support.h"

#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace install_test {

namespace {

const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
// MoveFileEx adds to this value when a move is delayed until the restart, and Windows carries the
// entries out while it starts.
const wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// Converts to the ANSI code page, which the A functions used by the tests also take. The length is
// passed explicitly, so no terminator is counted, and empty text gives a count of 0 and an empty
// result.
std::string Narrow(const std::wstring& wide) {
    const int count = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(count > 0 ? count : 0), '\0');
    if (count > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], count,
                            nullptr, nullptr);
    }
    return text;
}

// The raw value, or false when there is none.
bool ReadPendingValue(std::vector<BYTE>& data) {
    ScopedRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.Receive()) !=
        0) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for the size and the second fetches the data. A value that exists
    // but is empty still counts as found, which keeps it distinct from no value.
    bool found = RegQueryValueExW(key.Get(), kPendingValue, nullptr, &type, nullptr, &size) == 0;
    if (found) {
        data.assign(size, 0);
        found = RegQueryValueExW(key.Get(), kPendingValue, nullptr, &type, data.data(), &size) == 0;
        data.resize(size);
    }
    return found;
}

std::string WindowsFile(const char* name) {
    char directory[MAX_PATH + 1] = {};
    GetWindowsDirectoryA(directory, sizeof directory);
    return std::string(directory) + "\\" + name;
}

// existed is kept beside the bytes because an empty file and a missing one would otherwise be
// saved alike.
void SaveFile(const std::string& path, bool& existed, std::string& bytes) {
    existed = test::PathExists(path);
    bytes = existed ? test::ReadFileBytes(path) : std::string();
}

void RestoreFile(const std::string& path, bool existed, const std::string& bytes) {
    // A read-only file can be neither overwritten nor deleted, so the attributes go first. If
    // there is no file, this call fails without consequence.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (existed) {
        test::WriteFileBytes(path, bytes);
    } else {
        DeleteFileA(path.c_str());
    }
}

} // namespace

std::string Fixture(const std::string& name) {
    return test::WinPath(INSTALL_FIXTURE_DIR) + "\\" + name + ".dll";
}

std::string ImportFixture(const std::string& name) {
    return test::WinPath(INSTALL_IMPORT_FIXTURE_DIR) + "\\" + name + ".dll";
}

namespace {

// Copies the value's raw memory to offset at, growing the string with zeros if it is too short: a
// DWORD put at 10 into 8 bytes gives 14. T must be trivially copyable.
template <typename T> void Put(std::string& bytes, size_t at, const T& value) {
    if (bytes.size() < at + sizeof value) {
        bytes.resize(at + sizeof value);
    }
    std::memcpy(&bytes[at], &value, sizeof value);
}

} // namespace

// Builds a DLL image of headers and one section with data. That section holds the import
// descriptors, the delay descriptors, the thunks and then the names. For one import and no delayed
// library on I386, the delay table starts at 40, the thunks at 72 and the first name at 80, which
// is address 0x1050.
std::string SyntheticImage(WORD machine, const std::vector<std::string>& imports,
                           const std::vector<std::string>& delayed, bool delayByAddress,
                           WORD emptySections) {
    // Any machine but I386 gets the 64-bit optional header and 8-byte thunks.
    const bool wide = machine != IMAGE_FILE_MACHINE_I386;
    const DWORD optionalSize =
        wide ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32);
    const DWORD nt = 0x40;
    const DWORD sectionAddress = 0x1000;
    const DWORD tableAt = nt + 4 + sizeof(IMAGE_FILE_HEADER) + optionalSize;
    const DWORD tableEnd = tableAt + (emptySections + 1) * sizeof(IMAGE_SECTION_HEADER);
    // The headers are rounded up to the file alignment of 0x200. On I386 the section table starts
    // at 312, so one header ends at 352 and the data begins at 512; with five empty sections the
    // end is 552 and the data begins at 1024.
    const DWORD sectionOffset = std::max<DWORD>(0x200, (tableEnd + 0x1FF) & ~DWORD{0x1FF});
    const DWORD emptyAddress = 0x10000000; // far above the tables' section
    // An absolute load address, unlike emptyAddress, which has the same number but is relative to
    // the base.
    const ULONGLONG base = 0x10000000;
    const size_t thunkWidth = wide ? 8 : 4;
    // The extra descriptor stays zero and ends the list; the delay table below gets one for the
    // same reason.
    const size_t delayAt = (imports.size() + 1) * sizeof(IMAGE_IMPORT_DESCRIPTOR);
    const size_t thunksAt = delayAt + (delayed.size() + 1) * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR);
    std::string section(thunksAt + imports.size() * 2 * thunkWidth, '\0');
    // Names are appended behind the fixed tables, so the offsets worked out above stay valid while
    // the section grows. The address returned is relative to the image base.
    const auto addName = [&section, sectionAddress](const std::string& name) {
        const DWORD address = sectionAddress + static_cast<DWORD>(section.size());
        section += name;
        section += '\0';
        return address;
    };
    for (size_t i = 0; i < imports.size(); ++i) {
        // Each import owns two thunks, its one entry and the zero that ends the list.
        const size_t thunk = thunksAt + i * 2 * thunkWidth;
        IMAGE_IMPORT_DESCRIPTOR entry{};
        entry.OriginalFirstThunk = sectionAddress + static_cast<DWORD>(thunk);
        entry.FirstThunk = entry.OriginalFirstThunk;
        entry.Name = addName(imports[i]);
        Put(section, i * sizeof entry, entry);
        // Ordinal 1 of the library, then the thunk list's end.
        if (wide) {
            Put<ULONGLONG>(section, thunk, IMAGE_ORDINAL_FLAG64 | 1);
        } else {
            Put<DWORD>(section, thunk, IMAGE_ORDINAL_FLAG32 | 1);
        }
    }
    for (size_t i = 0; i < delayed.size(); ++i) {
        IMAGE_DELAYLOAD_DESCRIPTOR entry{};
        // Bit 0 says that the descriptor holds relative addresses. With it clear the name is given
        // as an absolute address: 0x1050 becomes 0x10001050.
        entry.Attributes.AllAttributes = delayByAddress ? 0 : 1;
        const DWORD name = addName(delayed[i]);
        entry.DllNameRVA = delayByAddress ? static_cast<DWORD>(base) + name : name;
        Put(section, delayAt + i * sizeof entry, entry);
    }
    // Taken before the padding, so the header tells the used length apart from the length on disk:
    // 90 bytes of content are stored as 512.
    const DWORD virtualSize = static_cast<DWORD>(section.size());
    section.resize((section.size() + 0x1FF) & ~size_t{0x1FF}, '\0');

    std::string image(sectionOffset, '\0');
    Put<WORD>(image, 0, IMAGE_DOS_SIGNATURE);
    // Offset 60 of the DOS header is where a reader finds the position of the PE signature.
    Put<DWORD>(image, 60, nt);
    Put<DWORD>(image, nt, IMAGE_NT_SIGNATURE);
    IMAGE_FILE_HEADER header{};
    header.Machine = machine;
    header.NumberOfSections = static_cast<WORD>(emptySections + 1);
    header.SizeOfOptionalHeader = static_cast<WORD>(optionalSize);
    header.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL |
                             (wide ? IMAGE_FILE_LARGE_ADDRESS_AWARE : IMAGE_FILE_32BIT_MACHINE);
    Put(image, nt + 4, header);
    // Fills the fields that both header widths share. The header comes in by value with its magic
    // and base already set, and its own type decides how many bytes Put writes.
    const auto fill = [&](auto optional) {
        optional.SectionAlignment = 0x1000;
        optional.FileAlignment = 0x200;
        optional.MajorSubsystemVersion = 4;
        // The image must reach past its highest section: two empty sections give 0x10002000, while
        // none and 80 bytes of tables give 0x2000.
        optional.SizeOfImage = emptySections > 0
                                   ? emptyAddress + emptySections * DWORD{0x1000}
                                   : sectionAddress + ((virtualSize + 0xFFF) & ~DWORD{0xFFF});
        optional.SizeOfHeaders = sectionOffset;
        optional.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
        optional.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {sectionAddress,
                                                                static_cast<DWORD>(delayAt)};
        // Without delayed libraries the directory entry stays zero, so the image declares no delay
        // table at all.
        if (!delayed.empty()) {
            optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = {
                sectionAddress + static_cast<DWORD>(delayAt),
                static_cast<DWORD>(thunksAt - delayAt)};
        }
        Put(image, nt + 4 + sizeof header, optional);
    };
    if (wide) {
        IMAGE_OPTIONAL_HEADER64 optional{};
        optional.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
        optional.ImageBase = base;
        fill(optional);
    } else {
        IMAGE_OPTIONAL_HEADER32 optional{};
        optional.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        optional.ImageBase = static_cast<DWORD>(base);
        fill(optional);
    }
    // These headers precede the one for the tables although their addresses are higher, so a
    // reader has to search the section table by address. Their raw size and offset stay zero, as
    // they take no room in the file.
    for (WORD i = 0; i < emptySections; ++i) {
        IMAGE_SECTION_HEADER empty{};
        std::memcpy(empty.Name, ".bss", 4);
        empty.Misc.VirtualSize = 0x1000;
        empty.VirtualAddress = emptyAddress + i * DWORD{0x1000};
        empty.Characteristics = IMAGE_SCN_CNT_UNINITIALIZED_DATA | IMAGE_SCN_MEM_READ;
        Put(image, tableAt + i * sizeof empty, empty);
    }
    IMAGE_SECTION_HEADER table{};
    std::memcpy(table.Name, ".idata", 6);
    table.Misc.VirtualSize = virtualSize;
    table.VirtualAddress = sectionAddress;
    table.SizeOfRawData = static_cast<DWORD>(section.size());
    table.PointerToRawData = sectionOffset;
    table.Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    Put(image, tableAt + emptySections * sizeof table, table);
    return image + section;
}

// Rewrites only the machine and the optional header's magic; every other byte keeps the layout it
// had.
std::string As64BitImage(std::string image) {
    DWORD nt = 0;
    if (image.size() >= 64) {
        std::memcpy(&nt, &image[60], sizeof nt);
    }
    // The magic lies 24 bytes past the signature's start and takes two, hence 26. A buffer under
    // 64 bytes leaves nt at 0 and is refused here too.
    if (nt == 0 || image.size() < nt + 26) {
        test::Fail("As64BitImage: not an image of %u bytes", static_cast<unsigned>(image.size()));
    }
    const WORD machine = IMAGE_FILE_MACHINE_AMD64;
    const WORD magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    std::memcpy(&image[nt + 4], &machine, sizeof machine);
    std::memcpy(&image[nt + 24], &magic, sizeof magic);
    return image;
}

bool SetWriteTime(const std::string& path, time_t seconds, unsigned ticks) {
    // FILETIME counts 100 ns ticks from 1601, and the constant is the distance to 1970. One second
    // and 5 ticks give 116444736010000005.
    const ULONGLONG value =
        116444736000000000ULL + static_cast<ULONGLONG>(seconds) * 10000000ULL + ticks;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    // Backup semantics let this open a directory as well as a file, and the right to write
    // attributes is all that SetFileTime needs.
    const ScopedFileHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsValid() && SetFileTime(file.Get(), nullptr, nullptr, &time) != FALSE;
}

std::vector<std::string> ListDirectory(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    const ScopedFindHandle find(FindFirstFileA((directory + "\\*").c_str(), &data));
    if (find.IsValid()) {
        do {
            const std::string name = data.cFileName;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        } while (FindNextFileA(find.Get(), &data));
    }
    // The order in which the search returns names depends on the file system, so sorting makes the
    // lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Checks every part after the first backslash against the 8.3 form. C:\PROGRA~1\A.TXT passes;
// C:\Program Files fails, and so does a path with no backslash or one at its end.
bool IsShortForm(const std::string& path) {
    size_t start = path.find('\\');
    if (start == std::string::npos) {
        return false;
    }
    while (start != std::string::npos) {
        const size_t end = path.find('\\', start + 1);
        const std::string part =
            path.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        // Splitting at the first dot leaves a second one in the extension, where the test below
        // finds it: a.b.c has the extension b.c.
        const size_t dot = part.find('.');
        const std::string base = part.substr(0, dot);
        const std::string extension = dot == std::string::npos ? "" : part.substr(dot + 1);
        if (base.empty() || base.size() > 8 || extension.size() > 3 ||
            extension.find('.') != std::string::npos || part.find(' ') != std::string::npos) {
            return false;
        }
        start = end;
    }
    return true;
}

// Another process holds the file, so the code under test meets a foreign handle. The caller must
// ask IsHeld, because a failed start only leaves m_held false.
HeldFile::HeldFile(const std::string& path, bool shareRead) {
    static std::atomic<unsigned> counter{0};
    char prefix[64];
    // The process id and the counter keep the event names apart between test processes and between
    // holders within one.
    std::snprintf(prefix, sizeof prefix, "install_held_%lu_%u", GetCurrentProcessId(), counter++);
    m_ready.Reset(CreateEventA(nullptr, TRUE, FALSE, (std::string(prefix) + "_ready").c_str()));
    m_release.Reset(CreateEventA(nullptr, TRUE, FALSE, (std::string(prefix) + "_release").c_str()));
    if (!m_ready.IsValid() || !m_release.IsValid()) {
        return;
    }
    m_process = test::LaunchProgram("\"" + test::WinPath(FILE_HOLDER_EXE) + "\" \"" + path + "\" " +
                                    prefix + (shareRead ? " read" : ""));
    if (!m_process.IsValid()) {
        return;
    }
    // Waiting on the process too ends the wait at once if the helper quits early. Only the ready
    // event, index 0, counts as held; a timeout does not.
    HANDLE waits[2] = {m_ready.Get(), m_process.Get()};
    m_held = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
}

HeldFile::~HeldFile() {
    Release();
}

void HeldFile::Release() {
    if (m_process.IsValid()) {
        SetEvent(m_release.Get());
        // The handles of a process are closed by the time it has ended, so waiting for the end
        // makes the file free on return. TerminateProcess does not wait itself, hence the second
        // wait.
        if (WaitForSingleObject(m_process.Get(), 20000) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.Get(), 1);
            WaitForSingleObject(m_process.Get(), 5000);
        }
        m_process.Close();
    }
    m_held = false;
}

MoveList PendingMoves() {
    MoveList moves;
    std::vector<BYTE> data;
    if (!ReadPendingValue(data)) {
        return moves;
    }
    std::vector<std::string> strings;
    const wchar_t* chars = reinterpret_cast<const wchar_t*>(data.data());
    const size_t count = data.size() / sizeof(wchar_t);
    size_t start = 0;
    // Empty strings are kept, because an empty second name means that the first file is to be
    // deleted.
    for (size_t i = 0; i < count; ++i) {
        if (chars[i] == L'\0') {
            strings.push_back(Narrow(std::wstring(chars + start, i - start)));
            start = i + 1;
        }
    }
    // The list's closing NUL adds one unpaired empty string, which the bound drops: a, b, c, "",
    // "" gives (a, b) and (c, "").
    for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        moves.emplace_back(strings[i], strings[i + 1]);
    }
    return moves;
}

std::string NtName(const std::string& path) {
    return "\\??\\" + path;
}

std::string WininitPath() {
    return WindowsFile("WININIT.INI");
}

// Returns the value unparsed, so a change of order or a malformed entry shows as well. The text
// "(none)" stands for a missing value, while an empty value gives an empty string.
std::string PendingMovesBytes() {
    std::vector<BYTE> data;
    if (!ReadPendingValue(data)) {
        return "(none)";
    }
    return std::string(data.begin(), data.end());
}

void ClearRebootState() {
    SetFileAttributesA(WininitPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(WininitPath().c_str());
    DeleteFileA(WindowsFile("wininit.bak").c_str());
    ScopedRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.Receive()) == 0) {
        RegDeleteValueW(key.Get(), kPendingValue);
    }
    // The results of the calls above are ignored, so the outcome is checked here; otherwise
    // leftovers could be taken for the work of the next install.
    if (test::PathExists(WininitPath()) || !PendingMoves().empty()) {
        test::Fail("WININIT.INI or the delayed moves could not be cleared");
    }
}

// Recognizes a temporary copy by a name of exactly five digits without extension, such as 00041.
// No match gives an empty string, and two matches fail because the answer would be ambiguous.
std::string TemporaryIn(const std::string& directory) {
    std::string found;
    for (const std::string& name : ListDirectory(directory)) {
        bool digits = name.size() == 5;
        for (char c : name) {
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        }
        if (digits && !found.empty()) {
            test::Fail("two temporary copies in %s", directory.c_str());
        }
        if (digits) {
            found = directory + "\\" + name;
        }
    }
    return found;
}

std::string Operations(const std::vector<PendingFileOperation>& operations) {
    std::string text;
    for (const PendingFileOperation& operation : operations) {
        text += std::string(operation.path) + " <- " +
                (operation.newFile.IsEmpty() ? std::string("(deleted)")
                                             : std::string(operation.newFile)) +
                "\n";
    }
    return text;
}

// Spells out line ends for failure messages. A line feed is also followed by a real one, so the
// shown text still breaks into lines.
std::string Visible(const std::string& text) {
    std::string shown;
    for (char c : text) {
        shown += c == '\r'   ? std::string("\\r")
                 : c == '\n' ? std::string("\\n\n")
                             : std::string(1, c);
    }
    return shown;
}

RebootStateGuard::RebootStateGuard() {
    m_wininit.path = WininitPath();
    m_backup.path = WindowsFile("wininit.bak");
    SaveFile(m_wininit.path, m_wininit.existed, m_wininit.bytes);
    SaveFile(m_backup.path, m_backup.existed, m_backup.bytes);
    m_hadMoves = ReadPendingValue(m_moves);
}

RebootStateGuard::~RebootStateGuard() {
    RestoreFile(m_wininit.path, m_wininit.existed, m_wininit.bytes);
    RestoreFile(m_backup.path, m_backup.existed, m_backup.bytes);
    ScopedRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.Receive()) == 0) {
        // The saved bytes go back unparsed, terminators included. If there was no value before,
        // whatever the test left is deleted.
        if (m_hadMoves) {
            RegSetValueExW(key.Get(), kPendingValue, 0, REG_MULTI_SZ, m_moves.data(),
                           static_cast<DWORD>(m_moves.size()));
        } else {
            RegDeleteValueW(key.Get(), kPendingValue);
        }
    }
}

// Has Wine act out a restart of its prefix. A run that exceeds 60 seconds and one that exits with
// an error both give false.
bool RestartPrefix() {
    const test::RunResult run = test::RunProgram("wineboot.exe -r", 60000);
    return run.finished && run.exitCode == 0;
}

} // namespace install_test

namespace install_test {

// GetTempPath looks at TMP before TEMP, so both are pointed at the directory to leave no way past
// it.
PrivateTempDir::PrivateTempDir(const std::string& directory)
    : m_tmp("TMP", directory + "\\"), m_temp("TEMP", directory + "\\") {}

} // namespace install_test

namespace install_test {

std::vector<std::string> Candidates(time_t seed, int count) {
    std::vector<std::string> names;
    unsigned state = static_cast<unsigned>(seed);
    for (int i = 0; i < count; ++i) {
        // The step of the Microsoft C runtime's rand, so these are the numbers it yields after
        // srand(seed). Seed 1 gives 2745024, whose bits from 16 up are 41, hence the name 00041.
        state = state * 214013u + 2531011u;
        char name[8];
        std::snprintf(name, sizeof name, "%05u", (state >> 16) & 0x7FFF);
        names.push_back(name);
    }
    return names;
}

// Occupies the names with empty files, so code that draws from the same seed finds them taken.
std::vector<std::string> TakeCandidates(const std::string& directory, time_t seed, int count) {
    std::vector<std::string> paths;
    for (const std::string& name : Candidates(seed, count)) {
        paths.push_back(directory + "\\" + name);
        test::WriteFileBytes(paths.back(), "");
    }
    return paths;
}

// Waits for the clock to tick over, which leaves the caller nearly a whole second in which time()
// keeps returning this value.
time_t NextSecond() {
    const time_t now = time(nullptr);
    while (time(nullptr) == now) {
        Sleep(2);
    }
    return time(nullptr);
}

} // namespace install_test

namespace install_test {

AddressSpaceSqueeze::AddressSpaceSqueeze(size_t left) {
    // Room for the records is taken up front, since growing the vector could fail once the address
    // space is nearly gone. The capacity also bounds the number of blocks.
    m_blocks.reserve(4096);
    // Halving from 1 GB down to 64 KB, the granularity of reservations, fills the large gaps first
    // and then the small ones. Nothing is committed, so only addresses are used up.
    for (size_t size = size_t(1) << 30; size >= 65536; size /= 2) {
        while (m_blocks.size() < m_blocks.capacity()) {
            void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
            if (!block) {
                break;
            }
            m_blocks.push_back({block, size});
        }
    }
    // The largest block goes back, and all of it but its first left bytes is taken
    // again: what stays free is that one region.
    if (m_blocks.empty() || m_blocks[0].size <= left) {
        return;
    }
    const Block largest = m_blocks[0];
    VirtualFree(largest.address, 0, MEM_RELEASE);
    // Reservations start on 64 KB boundaries and a start in between is rounded down, so left
    // should be a multiple of 65536 to stay free in full.
    void* rest = VirtualAlloc(static_cast<char*>(largest.address) + left, largest.size - left,
                              MEM_RESERVE, PAGE_NOACCESS);
    // If the second reservation failed, the null address recorded here makes the destructor skip
    // the block, which was already released.
    m_blocks[0] = {rest, largest.size - left};
    m_squeezed = rest != nullptr;
}

AddressSpaceSqueeze::~AddressSpaceSqueeze() {
    for (const Block& block : m_blocks) {
        if (block.address) {
            VirtualFree(block.address, 0, MEM_RELEASE);
        }
    }
}

} // namespace install_test
