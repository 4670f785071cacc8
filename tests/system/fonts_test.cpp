/*
 * Checks InstallFont and RemoveFont against the live registry and the fonts loaded in the running
 * system. A test builds a TestFont under a fresh family name, calls the functions, then compares
 * three things: the record below HKEY_LOCAL_MACHINE (RecordOf, KeyShape), whether the family can
 * be enumerated (FamilyLoaded), and how many WM_FONTCHANGE messages arrived (FontChangeWatcher).
 * HasFontList divides the tests: the last one runs where there is no font list, the others where
 * there is one. FontsKey and NeedsResourceFile give the expected place and content of a record, so
 * they must agree with what the functions under test do.
 */
#include "setup/system/fonts.h"

#include "setup/paths/directories.h"
#include "base/scoped_handle.h"
#include "setup/system/windows_version.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"
#include "tests/system/registry_scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const HKEY kMachine = HKEY_LOCAL_MACHINE;

// Each byte goes through unsigned char first, because a plain char of 0x80 or more may be negative
// and would set the higher bits. The bytes 00 01 02 0C give 0x0001020C, or 66060. The caller must
// make sure that at + 3 is inside the string.
uint32_t BigEndian32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Replaces every from with to (as long) in the range, also in the UTF-16BE form.
int ReplaceInRange(std::string& bytes, size_t begin, size_t end, const std::string& from,
                   const std::string& to) {
    // The wide pair puts a zero byte before each character, so "De" becomes 00 44 00 65. Both
    // strings are indexed by the length of from, which is why to must be as long.
    std::string wideFrom;
    std::string wideTo;
    for (size_t i = 0; i < from.size(); ++i) {
        wideFrom += std::string(1, '\0') + from[i];
        wideTo += std::string(1, '\0') + to[i];
    }
    int replaced = 0;
    for (const auto& [pattern, replacement] :
         {std::make_pair(from, to), std::make_pair(wideFrom, wideTo)}) {
        // The search itself runs to the end of the string; the comparison with end is what stops
        // it once a match starts beyond the range.
        for (size_t at = bytes.find(pattern, begin); at != std::string::npos && at < end;
             at = bytes.find(pattern, at + 1)) {
            bytes.replace(at, pattern.size(), replacement);
            ++replaced;
        }
    }
    return replaced;
}

// The TrueType fixture (a copy of a Debian font file the build put beside the tests),
// whose family "DejaVu Sans Mono" becomes "<tag> Sans Mono" in its name table, so that
// each copy is a font that nothing else has loaded.
std::string FontBytesWithFamily(const std::string& tag) {
    std::string bytes = test::ReadFileBytes(test::WinPath(FONT_FIXTURE));
    // Failures here are noted with EXPECT and ADD_FAILURE because the ASSERT macros return without
    // a value, which a function returning a string cannot do. The explicit size check then keeps
    // the header reads below in bounds.
    EXPECT_GT(bytes.size(), 12u) << "font fixture " << FONT_FIXTURE << " unreadable";
    if (bytes.size() <= 12) {
        return bytes;
    }
    // The table count is a big-endian 16-bit number at offset 4 of the font header: bytes 00 13
    // mean 19 tables.
    const size_t tables =
        static_cast<unsigned char>(bytes[4]) << 8 | static_cast<unsigned char>(bytes[5]);
    // Table records of 16 bytes follow the 12-byte header, so record 2 starts at 44. The second
    // condition stops before a record that a truncated file does not hold completely.
    for (size_t i = 0; i < tables && 12 + i * 16 + 16 <= bytes.size(); ++i) {
        const size_t record = 12 + i * 16;
        if (bytes.compare(record, 4, "name") == 0) {
            // A record holds the tag, a checksum, the table's offset at 8 and its length at 12.
            // Because the tag has the six characters of "DejaVu", no offset or length in the font
            // needs to change.
            const size_t begin = BigEndian32(bytes, record + 8);
            const size_t end = begin + BigEndian32(bytes, record + 12);
            EXPECT_GT(ReplaceInRange(bytes, begin, end, "DejaVu", tag), 0)
                << "no family in the name table";
            return bytes;
        }
    }
    ADD_FAILURE() << "font fixture has no name table";
    return bytes;
}

// A tag of six characters no other test or run uses, to stand for "DejaVu".
std::string UniqueTag() {
    static unsigned counter = 0;
    char tag[16];
    // Five hex digits hold the low 16 bits of the process id and a 4-bit counter: process 420 with
    // counter 2 gives 6720 + 2 = 0x1A42, hence "Q01A42". After sixteen tags in one process the
    // counter runs into the digits of the id.
    std::snprintf(tag, sizeof tag, "Q%05lX", (GetCurrentProcessId() * 16 + counter++) & 0xFFFFFul);
    return tag;
}

// A font of its own in a scratch directory of the prefix, and where its record and
// resource file would go; the record and the resource file are removed at the end.
struct TestFont {
    explicit TestFont(const std::string& fileName = "")
        : tag(UniqueTag()), family(tag + " Sans Mono"),
          path(dir / (fileName.empty() ? tag + ".ttf" : fileName)) {
        test::WriteFileBytes(path, FontBytesWithFamily(tag));
        EXPECT_TRUE(test::PathExists(path)) << "cannot write font " << path;
    }
    // The resource file lies in the Windows system directory, outside dir, so it needs its own
    // removal. An empty fot means there is none to remove.
    ~TestFont() {
        if (!fot.empty()) {
            test::RemoveTree(fot);
        }
    }
    // The order of these members matters: family is built from tag, and path from dir and tag, and
    // members are initialized in the order they are declared.
    test::TempDir dir;
    std::string tag;
    std::string family;
    std::string path;
    std::string fot; // a resource file the test expects, removed at the end
};

// Being called at all means that a matching family exists. Returning 0 ends the enumeration at the
// first match.
int CALLBACK NoteFamily(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// The screen's device context, released by its owner.
struct ScreenDc {
    using Handle = HDC;
    static Handle Invalid() { return nullptr; }
    // The null window matches the GetDC(nullptr) call that obtained the context.
    static bool Close(Handle dc) { return ReleaseDC(nullptr, dc) != 0; }
};

// Whether a family of this name can be used by this process now.
bool FamilyLoaded(const std::string& family) {
    const ScopedHandle<ScreenDc> dc(GetDC(nullptr));
    EXPECT_TRUE(dc.IsValid()) << "no screen device context";
    LOGFONTA font = {};
    // With DEFAULT_CHARSET and a face name, the enumeration covers that face in every character
    // set, so the result does not depend on the system's code page.
    font.lfCharSet = DEFAULT_CHARSET;
    // The copy is cut to 31 characters and a terminator. The families made here, such as "Q01A42
    // Sans Mono", have 16 characters and fit.
    lstrcpynA(font.lfFaceName, family.c_str(), LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExA(dc.Get(), &font, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// A hidden top-level window that counts the WM_FONTCHANGE messages it gets.
class FontChangeWatcher {
  public:
    FontChangeWatcher() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "TamrockFontChangeWatcher";
        // The class is never unregistered, so a later watcher's registration fails. That does no
        // harm, since the class of the first one is still there with the same procedure.
        RegisterClassA(&windowClass);
        m_window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 10,
                                   10, nullptr, nullptr, windowClass.hInstance, nullptr);
        EXPECT_NE(m_window, nullptr) << "no window to watch with";
        // The count is shared by all watchers and starts again here, so two watchers alive at once
        // would disturb each other's numbers.
        s_count = 0;
    }
    ~FontChangeWatcher() { DestroyWindow(m_window); }
    // Messages seen so far, after dispatching whatever is queued.
    int Count() {
        MSG message;
        // PeekMessageA also delivers messages sent from other threads while it runs, so a
        // broadcast that was sent rather than posted reaches Proc here too.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        return s_count;
    }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_FONTCHANGE) {
            ++s_count;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    static int s_count;
    HWND m_window;
};

int FontChangeWatcher::s_count = 0;

bool HasFontList() {
    const int platform = GetPlatformId();
    return platform == VER_PLATFORM_WIN32_WINDOWS || platform == VER_PLATFORM_WIN32_NT;
}

// The running platform's font list, and the other one.
std::string FontsKey() {
    // Any platform but Windows 9x gets the NT key, so callers check HasFontList first.
    return GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS ? FONTS_KEY_WINDOWS : FONTS_KEY_NT;
}
std::string OtherFontsKey() {
    return GetPlatformId() == VER_PLATFORM_WIN32_WINDOWS ? FONTS_KEY_NT : FONTS_KEY_WINDOWS;
}
bool NeedsResourceFile() {
    return GetPlatformId() == VER_PLATFORM_WIN32_NT && !IsWindows4OrLater();
}

// Returns the text of a string value up to its first NUL, or a marker in angle brackets that no
// font path equals: a binary value, type 3, gives "<type 3>".
std::string RecordOf(const std::string& key, const std::string& valueName) {
    DWORD type = 0;
    std::string bytes;
    if (!test::ReadRawValue(kMachine, key, valueName, &type, &bytes)) {
        return "<missing>";
    }
    return type == REG_SZ ? std::string(bytes.c_str()) : "<type " + std::to_string(type) + ">";
}

TEST(Fonts, InstallRecordsAndRemoveWithdraws) {
    if (!HasFontList()) {
        GTEST_SKIP() << "no font list on this platform";
    }
    // The file and the family get different tags, so a record or resource file named after the
    // wrong one would be noticed.
    const std::string fileTag = UniqueTag();
    TestFont font(fileTag + ".font.ttf"); // the resource file takes the name's first part
    const std::string valueName = font.family + " (TrueType)";
    const test::RemovedAtEnd record(kMachine, FontsKey(), valueName);
    std::string added = font.path;
    if (NeedsResourceFile()) {
        added = std::string(GetWindowsDir()) + "\\system\\" + fileTag + ".FOT";
        // Set before the installation, so the resource file is removed even when a later check
        // fails.
        font.fot = added;
    }
    ASSERT_FALSE(FamilyLoaded(font.family));
    FontChangeWatcher watcher;

    EXPECT_EQ(InstallFont(font.path.c_str(), font.family.c_str()), 1);
    EXPECT_EQ(RecordOf(FontsKey(), valueName), added);
    EXPECT_EQ(RecordOf(OtherFontsKey(), valueName), "<missing>");
    if (NeedsResourceFile()) {
        EXPECT_TRUE(test::PathExists(added)) << added;
    }
    EXPECT_TRUE(FamilyLoaded(font.family));
    EXPECT_EQ(watcher.Count(), 0) << "installation sends no WM_FONTCHANGE";

    // Removal is given the recorded path, which on NT 3.x is the .FOT file and not the .ttf file.
    EXPECT_EQ(RemoveFont(added.c_str(), font.family.c_str()), 1);
    EXPECT_EQ(RecordOf(FontsKey(), valueName), "<missing>");
    EXPECT_FALSE(FamilyLoaded(font.family));
    EXPECT_EQ(watcher.Count(), 1);
    // Once more: the resource is no longer loaded.
    EXPECT_EQ(RemoveFont(added.c_str(), font.family.c_str()), 0);
    EXPECT_EQ(watcher.Count(), 1);
}

TEST(Fonts, FaceNameWithBlanksIsRemovedAsInstalled) {
    if (!HasFontList()) {
        GTEST_SKIP() << "no font list on this platform";
    }
    TestFont font;
    const std::string face = "  " + font.family + " ";
    // The blank at the end of the face stays in front of the suffix, so the value name has two
    // blanks before "(TrueType)" and two at its start. A trim on either side would make RecordOf
    // miss the record.
    const std::string valueName = face + " (TrueType)";
    const test::RemovedAtEnd record(kMachine, FontsKey(), valueName);
    EXPECT_EQ(InstallFont(font.path.c_str(), face.c_str()), 1);
    const std::string added = RecordOf(FontsKey(), valueName);
    ASSERT_NE(added, "<missing>") << "recorded under the untrimmed name";
    if (NeedsResourceFile()) {
        font.fot = added;
    }
    EXPECT_EQ(RemoveFont(added.c_str(), face.c_str()), 1);
    EXPECT_EQ(RecordOf(FontsKey(), valueName), "<missing>");
}

TEST(Fonts, AFontThatCannotBeAddedWritesNothing) {
    if (!HasFontList()) {
        GTEST_SKIP() << "no font list on this platform";
    }
    test::TempDir dir;
    const std::string tag = UniqueTag();
    const std::string notAFont = dir / (tag + ".ttf");
    test::WriteFileBytes(notAFont, "This is not a font file.\r\n");
    const std::string missing = dir / (tag + "x.ttf");
    // One path exists but holds plain text, the other does not exist. Both must fail before
    // anything is written under either platform's key.
    for (const std::string& path : {notAFont, missing}) {
        const std::string valueName = tag + " Face (TrueType)";
        const test::RemovedAtEnd record(kMachine, FontsKey(), valueName);
        EXPECT_EQ(InstallFont(path.c_str(), (tag + " Face").c_str()), 0) << path;
        EXPECT_EQ(RecordOf(FontsKey(), valueName), "<missing>") << path;
        EXPECT_EQ(RecordOf(OtherFontsKey(), valueName), "<missing>") << path;
    }
    // The resource file of NT 3.x is not made for a file that is not a font.
    EXPECT_FALSE(test::PathExists(std::string(GetWindowsDir()) + "\\system\\" + tag + ".FOT"));
}

TEST(Fonts, RemovingAFontThatIsNotLoadedLeavesItsRecord) {
    if (!HasFontList()) {
        GTEST_SKIP() << "no font list on this platform";
    }
    TestFont font; // written, never added
    const std::string valueName = font.family + " (TrueType)";
    const test::RemovedAtEnd record(kMachine, FontsKey(), valueName);
    // The terminator is appended by hand because the raw data of a REG_SZ value includes it.
    test::SetRawValue(kMachine, FontsKey(), valueName, REG_SZ, font.path + '\0');
    FontChangeWatcher watcher;
    EXPECT_EQ(RemoveFont(font.path.c_str(), font.family.c_str()), 0);
    EXPECT_EQ(RecordOf(FontsKey(), valueName), font.path);
    EXPECT_EQ(watcher.Count(), 0);
}

// How many subkeys and values a key below HKEY_LOCAL_MACHINE has.
std::string KeyShape(const std::string& key) {
    ScopedRegKey opened;
    if (RegOpenKeyExA(kMachine, key.c_str(), 0, KEY_READ, opened.Receive()) != ERROR_SUCCESS) {
        return "<missing>";
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyA(opened.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                         &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return "<unreadable>";
    }
    return std::to_string(subkeys) + " subkeys, " + std::to_string(values) + " values";
}

TEST(Fonts, AFaceNameThatWouldLeaveItsRecordIsRefused) {
    if (!HasFontList()) {
        GTEST_SKIP() << "no font list on this platform";
    }
    TestFont font;
    const std::string before = KeyShape(FontsKey());
    // Three faces contain a backslash and two an embedded NUL. Those two are built with explicit
    // lengths, since a literal would otherwise end at its first NUL.
    const std::string faces[] = {
        "..\\..\\..\\Run\\" + font.family,
        "Sub\\" + font.family,
        font.family + "\\",
        font.family + std::string("\0\\x", 3),
        font.family + std::string("\0", 1) + " Bold",
    };
    for (const std::string& face : faces) {
        const std::string row = test::Escaped(face);
        // The length is passed along so that the characters after a NUL survive. Through c_str()
        // the last two faces would shrink to the plain family name, which is a valid one.
        const CString counted(face.data(), static_cast<int>(face.size()));
        // A value no call here is expected to set, so an error left over from earlier cannot pass
        // for the refusal.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(InstallFont(font.path.c_str(), counted), 0) << row;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << row;
        EXPECT_FALSE(FamilyLoaded(font.family)) << row;
        EXPECT_EQ(KeyShape(FontsKey()), before) << row;
    }
    // Removal is refused alike: the font stays loaded.
    ASSERT_GT(AddFontResourceA(font.path.c_str()), 0);
    for (const std::string& face : faces) {
        const std::string row = test::Escaped(face);
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(
            RemoveFont(font.path.c_str(), CString(face.data(), static_cast<int>(face.size()))), 0)
            << row;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << row;
        EXPECT_TRUE(FamilyLoaded(font.family)) << row;
    }
    // Success here shows that the load made above was still in place, and undoes it.
    EXPECT_TRUE(RemoveFontResourceA(font.path.c_str()));
}

TEST(Fonts, NothingIsDoneWithoutAFontList) {
    if (HasFontList()) {
        GTEST_SKIP() << "this platform has a font list";
    }
    TestFont font;
    const std::string valueName = font.family + " (TrueType)";
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(InstallFont(font.path.c_str(), font.family.c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(FamilyLoaded(font.family));
    // Both platforms' keys are looked at, because neither may be written when the platform has no
    // font list.
    for (const std::string& key :
         {std::string(), std::string(FONTS_KEY_NT), std::string(FONTS_KEY_WINDOWS)}) {
        EXPECT_EQ(RecordOf(key, valueName), "<missing>") << "below HKLM\\" << key;
    }

    // A font loaded by other means is left loaded.
    ASSERT_GT(AddFontResourceA(font.path.c_str()), 0);
    EXPECT_EQ(RemoveFont(font.path.c_str(), font.family.c_str()), 0);
    EXPECT_TRUE(FamilyLoaded(font.family));
    EXPECT_TRUE(RemoveFontResourceA(font.path.c_str()));
}

} // namespace
