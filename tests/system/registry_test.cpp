/*
 * Checks the registry functions against the real registry, mostly below a ScratchKey that each
 * test makes for itself. A typical test plants data with the raw helpers, calls the function under
 * test, and then looks at the result through the raw helpers again, so an error shared by a reader
 * and its writer cannot hide. Out-parameters start with a recognisable leftover and the last error
 * is often set beforehand, which shows what a call really wrote. The deletion tests share MakeTree
 * and TreeIntact, and some of them skip themselves on platforms where the system, not the library,
 * walks the tree.
 */
#include "setup/system/registry.h"

#include "base/scoped_handle.h"
#include "setup/system/windows_version.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"
#include "tests/system/registry_scratch.h"
#include "tests/system/sorted_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test::ScratchKey;
using test::Sorted;

// Asks for full access because tests both read and write through the handle. A failed open is
// recorded without ending the test, since a function that returns a value cannot use ASSERT_EQ.
ScopedRegKey OpenKey(HKEY root, const std::string& path) {
    ScopedRegKey key;
    EXPECT_EQ(RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, key.Receive()), ERROR_SUCCESS)
        << path;
    return key;
}

// Pairs a root's name with its handle. In the parsing test a null key marks a name that must be
// refused.
struct RootCase {
    const char* name;
    HKEY key;
};

const RootCase kRoots[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

TEST(RootKeyNames, ParseTrimsAndComparesExactly) {
    const RootCase cases[] = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", HKEY_USERS},
        {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {"HKEY_DYN_DATA", HKEY_DYN_DATA},
        {"  HKEY_USERS\t\r\n", HKEY_USERS}, // trimmed at both ends
        {"hkey_users", nullptr},            // case-sensitive
        {"HKEY_Users", nullptr},            //
        {"HKEY_USER", nullptr},             // no prefix match
        {"HKEY_USERSX", nullptr},           //
        {"HKEY_LOCAL_MACHINE\\", nullptr},  //
        {"HKLM", nullptr},                  // no short forms
        {"HKEY_CURRENT_USER\\Software", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    // The expected result follows from the row: a name with a handle gives 1, and a refused name
    // gives 0 and must also set the handle to null.
    for (const RootCase& c : cases) {
        HKEY key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234)); // must be overwritten
        const int result = ParseRootKeyName(key, c.name);
        EXPECT_EQ(key, c.key) << test::Escaped(c.name);
        EXPECT_EQ(result, c.key ? 1 : 0) << test::Escaped(c.name);
    }
}

TEST(RootKeyNames, NameOfEveryRootAndOfAnotherHandle) {
    for (const RootCase& root : kRoots) {
        CString name = "stale";
        EXPECT_EQ(GetRootKeyName(root.key, name), 1) << root.name;
        EXPECT_EQ(name.Str(), root.name);
    }
    ScratchKey scratch;
    const ScopedRegKey opened = OpenKey(scratch.Root(), scratch.Path());
    // Three handles that are not in kRoots: a real open key, null, and a number in the style of
    // the root handles. For these the name must come back empty, not keep its old text.
    const HKEY others[] = {opened.Get(), nullptr,
                           reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000007))};
    for (HKEY other : others) {
        CString name = "stale";
        EXPECT_EQ(GetRootKeyName(other, name), 0) << other;
        EXPECT_EQ(name.Str(), "") << other;
    }
}

TEST(RegistryStrings, WriteReadDeleteThroughValuePaths) {
    ScratchKey scratch;
    // Missing intermediate keys are made in one call; the data keeps its blanks.
    const std::string deep = scratch / "a\\b\\c";
    // The part after the last backslash is the value's name and the part before it is the key, so
    // this writes the value Name in a\b\c.
    EXPECT_EQ(WriteRegString(HKEY_CURRENT_USER, (deep + "\\Name").c_str(), "  some text\t"), 1);
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(test::ReadRawValue(HKEY_CURRENT_USER, deep, "Name", &type, &bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The 13 bytes are two blanks, nine characters of text, a tab and the zero. The explicit
    // length is needed because a plain literal would be cut at its first zero.
    EXPECT_EQ(bytes, std::string("  some text\t\0", 13)); // written with its zero
    // Trimming happens on reading only: the blanks and the tab just seen in the stored bytes are
    // gone from the returned text.
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, (deep + "\\Name").c_str()).Str(), "some text");

    // Writing again replaces the value.
    EXPECT_EQ(WriteRegString(HKEY_CURRENT_USER, (deep + "\\Name").c_str(), "other"), 1);
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, (deep + "\\Name").c_str()).Str(), "other");

    // A path ending with a backslash addresses the key's default value.
    EXPECT_EQ(WriteRegString(HKEY_CURRENT_USER, (scratch / "dflt\\").c_str(), "default"), 1);
    // The empty name given to the raw read is the registry's own way of naming the default value,
    // so this confirms where the trailing backslash led.
    ASSERT_TRUE(test::ReadRawValue(HKEY_CURRENT_USER, scratch / "dflt", "", &type, &bytes));
    EXPECT_EQ(bytes, std::string("default\0", 8));
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, (scratch / "dflt\\").c_str()).Str(), "default");
    EXPECT_EQ(DeleteRegValue(HKEY_CURRENT_USER, (scratch / "dflt\\").c_str()), 1);
    EXPECT_FALSE(test::ReadRawValue(HKEY_CURRENT_USER, scratch / "dflt", ""));

    EXPECT_EQ(DeleteRegValue(HKEY_CURRENT_USER, (deep + "\\Name").c_str()), 1);
    EXPECT_FALSE(test::ReadRawValue(HKEY_CURRENT_USER, deep, "Name"));
    EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, deep)); // only the value went

    // Failures give 0 or empty text and keep the registry's reason.
    SetLastError(0);
    // The key still exists here and only the value is gone. Further down the key itself is
    // missing, and both cases give the same error code.
    EXPECT_EQ(DeleteRegValue(HKEY_CURRENT_USER, (deep + "\\Name").c_str()), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, (deep + "\\Name").c_str()).Str(), "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, (scratch / "missing\\Name").c_str()).Str(), "");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DeleteRegValue(HKEY_CURRENT_USER, (scratch / "missing\\Name").c_str()), 0);
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, scratch / "missing")); // reads create nothing
}

// Without a backslash the whole text is the value's name. The value lands directly in
// HKEY_CURRENT_USER, outside any scratch key, hence the unique name and the deletion that ends the
// test.
TEST(RegistryStrings, ValuePathWithoutBackslashIsAValueOfTheRootKey) {
    const std::string name = test::UniqueName("TamrockTestValue");
    EXPECT_EQ(WriteRegString(HKEY_CURRENT_USER, name.c_str(), "at the root"), 1);
    EXPECT_TRUE(test::ReadRawValue(HKEY_CURRENT_USER, "", name));
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, name.c_str()).Str(), "at the root");
    EXPECT_EQ(DeleteRegValue(HKEY_CURRENT_USER, name.c_str()), 1);
    EXPECT_FALSE(test::ReadRawValue(HKEY_CURRENT_USER, "", name));
}

// The limit counts stored bytes, the closing zero included. 254 characters and a zero make 255
// bytes and are read whole; 255 characters and a zero make 256 and give empty text, not a
// shortened one. The type is not looked at, so even a REG_DWORD with the bytes 41 42 00 00 reads
// as "AB".
TEST(RegistryStrings, ReadsUpTo255BytesOfAnyType) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        std::string text; // what ReadRegString gives
    };
    const Case cases[] = {
        {"254 characters and zero", REG_SZ, std::string(254, 'x') + '\0', std::string(254, 'x')},
        {"255 characters and zero", REG_SZ, std::string(255, 'x') + '\0', ""},
        {"300 characters", REG_SZ, std::string(299, 'x') + '\0', ""},
        {"255 bytes without zero", REG_BINARY, std::string(255, 'y'), std::string(255, 'y')},
        {"256 bytes without zero", REG_BINARY, std::string(256, 'y'), ""},
        {"text stops at a zero", REG_SZ, std::string("ab\0cd\0", 6), "ab"},
        {"blanks trimmed", REG_SZ, std::string(" \t x y \r\n\0", 10), "x y"},
        {"expandable, not expanded", REG_EXPAND_SZ, std::string("%WINDIR%\\x\0", 11),
         "%WINDIR%\\x"},
        {"a number read as text", REG_DWORD, std::string("AB\0\0", 4), "AB"},
        {"empty", REG_SZ, std::string(1, '\0'), ""},
    };
    ScratchKey scratch;
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    for (const Case& c : cases) {
        // The same value name is used for every row, so each pass replaces both the type and the
        // data of the one before.
        test::SetRawValue(scratch.Root(), scratch.Path(), "v", c.type, c.bytes);
        SetLastError(0);
        EXPECT_EQ(QueryRegString(key.Get(), "v").Str(), c.text) << c.what;
        EXPECT_EQ(ReadRegString(scratch.Root(), (scratch / "v").c_str()).Str(), c.text) << c.what;
        // Empty text alone is ambiguous, since a value holding just a zero gives it too. The last
        // error is what tells data that is too long from data that is empty.
        if (c.bytes.size() > REG_VALUE_CAPACITY) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA)) << c.what;
        }
    }
    EXPECT_EQ(QueryRegString(key.Get(), "missing").Str(), "");
    EXPECT_EQ(QueryRegString(nullptr, "v").Str(), "");
}

// A number is accepted when it is REG_DWORD or REG_BINARY and exactly four bytes long. The low
// byte comes first: 01 02 00 00 is 1 + 2 * 256 = 513. Four bytes of text or a big-endian number
// are refused although the size fits.
TEST(RegistryNumbers, QueryReadsOnlyFourByteNumbers) {
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        int result;
        DWORD number; // the out-number afterwards (it starts as 77)
    };
    const Case cases[] = {
        {"REG_DWORD", REG_DWORD, std::string("\x78\x56\x34\x12", 4), 1, 0x12345678},
        {"binary 01 02 00 00", REG_BINARY, std::string("\x01\x02\x00\x00", 4), 1, 513},
        {"binary ff ff ff ff", REG_BINARY, std::string("\xff\xff\xff\xff", 4), 1, 0xffffffff},
        {"binary of 2 bytes", REG_BINARY, std::string("\x01\x02", 2), 0, 77},
        {"binary of 5 bytes", REG_BINARY, std::string("\x01\x02\x00\x00\x00", 5), 0, 77},
        {"text of 4 bytes", REG_SZ, std::string("123\0", 4), 0, 77},
        {"big-endian number", REG_DWORD_BIG_ENDIAN, std::string("\x00\x00\x00\x01", 4), 0, 77},
        {"binary of 300 bytes", REG_BINARY, std::string(300, '\x01'), 0, 77},
    };
    ScratchKey scratch;
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    for (const Case& c : cases) {
        test::SetRawValue(scratch.Root(), scratch.Path(), "n", c.type, c.bytes);
        // Set anew for each row, so that a refused value can be seen to leave the caller's number
        // alone: callers may put a default there before asking.
        DWORD number = 77;
        EXPECT_EQ(QueryRegDword(key.Get(), "n", number), c.result) << c.what;
        EXPECT_EQ(number, c.number) << c.what;
    }
    DWORD number = 77;
    SetLastError(0);
    EXPECT_EQ(QueryRegDword(key.Get(), "missing", number), 0);
    EXPECT_EQ(number, 77u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(RegistryNumbers, SetWritesFourBytesLeastSignificantFirst) {
    ScratchKey scratch;
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    EXPECT_EQ(SetRegDword(key.Get(), "n", 0x12345678), 1);
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(test::ReadRawValue(scratch.Root(), scratch.Path(), "n", &type, &bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // Compared as raw bytes first, because the round trip below would also succeed if writing and
    // reading both used the wrong byte order.
    EXPECT_EQ(bytes, std::string("\x78\x56\x34\x12", 4));
    DWORD number = 0;
    EXPECT_EQ(QueryRegDword(key.Get(), "n", number), 1);
    EXPECT_EQ(number, 0x12345678u);

    EXPECT_EQ(SetRegString(key.Get(), "s", "text"), 1);
    ASSERT_TRUE(test::ReadRawValue(scratch.Root(), scratch.Path(), "s", &type, &bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Four characters and the closing zero, which SetRegString has to count into the size it
    // stores.
    EXPECT_EQ(bytes, std::string("text\0", 5));

    SetLastError(0);
    // A null handle is refused with the registry's own error code, not ignored.
    EXPECT_EQ(SetRegDword(nullptr, "n", 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetRegString(nullptr, "s", "x"), 0);
}

TEST(RegistryStrings, WideStringTakesTheLowByteOfEachUnit) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // Units are stored low byte first, so 41 04 is the unit 0x0441 and gives "A". A zero unit
    // stays in the text, which is why the first row expects three characters, and a lone last byte
    // counts as a unit. The literal with the high bytes is split because B is a hex digit and
    // would otherwise be taken into the escape before it.
    const Case cases[] = {
        {"units with a zero unit", std::string("A\0B\0\0\0", 6), std::string("AB\0", 3)},
        {"units without a zero", std::string("A\0B\0", 4), "AB"},
        {"odd length", std::string("A\0B", 3), "AB"},
        {"high bytes dropped",
         std::string("A\x04"
                     "B\x30",
                     4),
         "AB"},
        {"empty", std::string(), ""},
    };
    ScratchKey scratch;
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    for (const Case& c : cases) {
        test::SetRawValue(scratch.Root(), scratch.Path(), "w", REG_BINARY, c.bytes);
        EXPECT_EQ(QueryRegWideString(key.Get(), "w").Str(), c.text) << c.what;
    }
    // 256 bytes are over the limit. Cut or read whole they would give a run of A's, so the empty
    // result shows that the value is refused altogether.
    test::SetRawValue(scratch.Root(), scratch.Path(), "w", REG_BINARY, std::string(256, 'A'));
    EXPECT_EQ(QueryRegWideString(key.Get(), "w").Str(), "");
    EXPECT_EQ(QueryRegWideString(key.Get(), "missing").Str(), "");
}

// The bytes of UTF-16 text, as a value holds them.
std::string Utf16Bytes(const std::wstring& text) {
    // The size is taken from the string's length times the two bytes of a Windows wchar_t, so
    // zeros inside the text are carried along.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Raw UTF-16 data of a value, written and read past the ANSI functions, which would
// convert a multi-string value.
void SetRawWide(HKEY key, const wchar_t* name, DWORD type, const std::wstring& data) {
    // The size is exactly that of data and no zero is added, which lets a test store a list that
    // is not closed. A failed assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

std::wstring ReadRawWide(HKEY key, const wchar_t* name, DWORD* type) {
    DWORD size = 0;
    // The first query, without a buffer, only asks for the size. A missing value comes back as a
    // visible text, so it does not pass for an empty one in a comparison.
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) {
        return L"(missing)";
    }
    std::wstring data(size / sizeof(wchar_t), L'\0');
    RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(&data[0]), &size);
    return data;
}

// The strings shown one per line in brackets, so that empty ones are seen.
std::string Shown(const std::vector<std::wstring>& strings) {
    // No strings give an empty text, while one empty string gives one bracketed line, so {} and
    // {""} compare as different.
    std::string shown;
    for (const std::wstring& s : strings) {
        shown += "[" + test::Escaped(Utf16Bytes(s)) + "]\n";
    }
    return shown;
}

// Every zero ends one string, and the closing zero of the list is no exception. The eight units a
// 0 0 b 0 c 0 0 hold five zeros and so give five strings, the last one empty. Text after the last
// zero still counts as a string, so an unclosed list loses nothing.
TEST(RegistryMultiStrings, QueryGivesEveryStringEmptyOnesIncluded) {
    const std::wstring longText(300, L'x'); // more than the 255 bytes of the other reads
    struct Case {
        const char* what;
        std::wstring data;
        std::vector<std::wstring> strings;
    };
    const Case cases[] = {
        {"pairs with an empty second, closed",
         std::wstring(L"a\0\0b\0c\0\0", 8),
         {L"a", L"", L"b", L"c", L""}},
        {"no closing zero", std::wstring(L"a\0b", 3), {L"a", L"b"}},
        {"only the closing zero", std::wstring(L"\0", 1), {L""}},
        {"empty", std::wstring(), {}},
        {"a long string whole", longText + L'\0', {longText}},
        {"characters outside the code page", std::wstring(L"\x0416\x4E2D\0", 3), {L"\x0416\x4E2D"}},
    };
    ScratchKey scratch;
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    for (const Case& c : cases) {
        SetRawWide(key.Get(), L"m", REG_MULTI_SZ, c.data);
        // The old element must disappear on success too; the row with empty data expects a list
        // with nothing in it.
        std::vector<std::wstring> strings = {L"left over"};
        EXPECT_EQ(QueryRegMultiString(key.Get(), L"m", strings), 1) << c.what;
        EXPECT_EQ(Shown(strings), Shown(c.strings)) << c.what;
    }
}

// A plain string is not taken for a list of one: another type fails with its own error code, which
// differs from that of a missing value.
TEST(RegistryMultiStrings, QueryFailsOnAMissingValueOrAnotherType) {
    ScratchKey scratch;
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    SetRawWide(key.Get(), L"s", REG_SZ, std::wstring(L"a\0", 2));
    struct Case {
        const wchar_t* name;
        DWORD error;
    };
    const Case cases[] = {{L"missing", ERROR_FILE_NOT_FOUND}, {L"s", ERROR_INVALID_DATATYPE}};
    for (const Case& c : cases) {
        std::vector<std::wstring> strings = {L"left over"};
        // A value that neither row expects, so an error code that was never set cannot match.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(QueryRegMultiString(key.Get(), c.name, strings), 0) << c.error;
        EXPECT_EQ(GetLastError(), c.error);
        // Failure empties the list as well, so a caller that ignores the result does not go on
        // with old strings.
        EXPECT_TRUE(strings.empty()) << c.error;
    }
}

TEST(RegistryMultiStrings, SetWritesEachStringWithItsZeroAndClosesTheList) {
    ScratchKey scratch;
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    const std::vector<std::wstring> written = {L"x", L"", L"\x0416"};
    ASSERT_EQ(SetRegMultiString(key.Get(), L"m", written), 1);
    DWORD type = 0;
    // Six units in all: x and its zero, the zero of the empty string, the third character and its
    // zero, and the zero that closes the list.
    EXPECT_EQ(test::Escaped(Utf16Bytes(ReadRawWide(key.Get(), L"m", &type))),
              test::Escaped(Utf16Bytes(std::wstring(L"x\0\0\x0416\0\0", 6))));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    std::vector<std::wstring> read;
    ASSERT_EQ(QueryRegMultiString(key.Get(), L"m", read), 1);
    // Reading gives one string more than was written, because the closing zero comes back as an
    // empty string. Whoever writes such a list back must drop that last element or the value grows
    // by a zero.
    EXPECT_EQ(Shown(read), Shown({L"x", L"", L"\x0416", L""}));
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(SetRegMultiString(nullptr, L"m", written), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The array is given a stale entry before each listing, since the functions must replace its
// content and not add to it. Names are sorted before comparing because the registry promises no
// order.
TEST(RegistryLists, EnumerationEmptiesTheArrayFirst) {
    ScratchKey scratch;
    test::CreateKey(scratch.Root(), scratch / "one");
    test::CreateKey(scratch.Root(), scratch / "two");
    test::CreateKey(scratch.Root(), scratch / "empty");
    for (const char* name : {"v1", "v2", "v3"}) {
        test::SetRawValue(scratch.Root(), scratch.Path(), name, REG_SZ, std::string("x\0", 2));
    }
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    CStringArray names;
    names.Add("stale");
    EnumRegSubkeys(key.Get(), names);
    // A full listing ends with this code, so here it means success; a listing that was cut short
    // leaves a different one.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"empty", "one", "two"}));
    names.Add("stale");
    EnumRegValueNames(key.Get(), names);
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"v1", "v2", "v3"}));
    EXPECT_EQ(CountRegValues(key.Get()), 3);

    // A key without subkeys or values.
    const ScopedRegKey empty = OpenKey(scratch.Root(), scratch / "empty");
    names.Add("stale");
    EnumRegSubkeys(empty.Get(), names);
    EXPECT_EQ(names.GetSize(), 0);
    names.Add("stale");
    EnumRegValueNames(empty.Get(), names);
    EXPECT_EQ(names.GetSize(), 0);
    EXPECT_EQ(CountRegValues(empty.Get()), 0);
    // No key at all.
    names.Add("stale");
    // Even a call that has no key to list must clear the array.
    EnumRegSubkeys(nullptr, names);
    EXPECT_EQ(names.GetSize(), 0);
    EXPECT_EQ(CountRegValues(nullptr), 0);
}

TEST(RegistryLists, EnumerationStopsAtANameOver259Characters) {
    ScratchKey scratch;
    // The registry allows a name this long; it is the library's own limit that is met here.
    test::SetRawValue(scratch.Root(), scratch.Path(), std::string(300, 'n'), REG_SZ,
                      std::string("x\0", 2));
    const ScopedRegKey key = OpenKey(scratch.Root(), scratch.Path());
    CStringArray names;
    EnumRegValueNames(key.Get(), names);
    EXPECT_EQ(names.GetSize(), 0);
    // The array is empty just as for a key without values, and only this code shows that the
    // listing broke off. The count gives 0 for the same key, although one value is there.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(CountRegValues(key.Get()), 0);
}

// A tree three levels deep below the scratch key: tree\a\b\c, tree\a2, with values.
std::string MakeTree(const ScratchKey& scratch, const std::string& name) {
    const std::string tree = scratch / name;
    // One call makes tree, a, b and c, as CreateKey adds the missing keys above. The branch a2
    // gives tree a second subkey, so a deletion that stops after the first one is noticed.
    test::CreateKey(scratch.Root(), tree + "\\a\\b\\c");
    test::CreateKey(scratch.Root(), tree + "\\a2");
    test::SetRawValue(scratch.Root(), tree + "\\a\\b", "v", REG_SZ, std::string("x\0", 2));
    test::SetRawValue(scratch.Root(), tree, "v", REG_SZ, std::string("x\0", 2));
    return tree;
}

bool TreeIntact(const ScratchKey& scratch, const std::string& tree) {
    // Finding c is enough to prove tree, a and b, since a key cannot exist without those above it.
    // The value in b would show a deletion that emptied keys but left them standing.
    return test::KeyExists(scratch.Root(), tree + "\\a\\b\\c") &&
           test::KeyExists(scratch.Root(), tree + "\\a2") &&
           test::ReadRawValue(scratch.Root(), tree + "\\a\\b", "v");
}

TEST(RegistryKeys, DeleteWithoutSubkeysRefusesAKeyThatHasSome) {
    const int platform = GetPlatformId();
    if (platform != VER_PLATFORM_WIN32_WINDOWS && platform != VER_PLATFORM_WIN32_NT) {
        GTEST_SKIP() << "on Win32s the system's own deletion decides";
    }
    ScratchKey scratch;
    const std::string tree = MakeTree(scratch, "tree");
    SetLastError(0);
    // The third argument says whether subkeys may go too. With 0 the call has to fail before it
    // touches anything, not after it has removed part of the tree.
    EXPECT_EQ(DeleteRegKey(scratch.Root(), tree.c_str(), 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(TreeIntact(scratch, tree)) << "nothing may go";
    EXPECT_EQ(DeleteRegKey(scratch.Root(), (tree + "\\a").c_str(), 0), 0);
    EXPECT_TRUE(TreeIntact(scratch, tree));

    // A key without subkeys goes, its values with it.
    EXPECT_EQ(DeleteRegKey(scratch.Root(), (tree + "\\a\\b\\c").c_str(), 0), 1);
    EXPECT_FALSE(test::KeyExists(scratch.Root(), tree + "\\a\\b\\c"));
    // Works from the bottom up: b can go now that c has gone, and takes its value v with it, while
    // a above it stays.
    EXPECT_EQ(DeleteRegKey(scratch.Root(), (tree + "\\a\\b").c_str(), 0), 1);
    EXPECT_FALSE(test::KeyExists(scratch.Root(), tree + "\\a\\b"));
    EXPECT_TRUE(test::KeyExists(scratch.Root(), tree + "\\a"));
}

TEST(RegistryKeys, DeleteWithSubkeysTakesTheWholeTreeOnNT) {
    if (GetPlatformId() != VER_PLATFORM_WIN32_NT) {
        // There the system's deletion takes the tree; Wine's stand-in for it removes only
        // the first subkey of each level, so it cannot show this.
        GTEST_SKIP() << "the system deletes the tree";
    }
    ScratchKey scratch;
    const std::string tree = MakeTree(scratch, "tree");
    // The sibling's name begins with the whole name of the deleted tree, so a comparison by prefix
    // would take it as well.
    const std::string sibling = MakeTree(scratch, "tree2");
    EXPECT_EQ(DeleteRegKey(scratch.Root(), tree.c_str(), 1), 1);
    EXPECT_FALSE(test::KeyExists(scratch.Root(), tree));
    EXPECT_TRUE(TreeIntact(scratch, sibling));
    EXPECT_TRUE(test::KeyExists(scratch.Root(), scratch.Path()));

    SetLastError(0);
    // The second attempt finds nothing. A deletion with subkeys reports that as a failure and does
    // not count an absent tree as done.
    EXPECT_EQ(DeleteRegKey(scratch.Root(), tree.c_str(), 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DeleteRegKey(scratch.Root(), (scratch / "missing\\deeper").c_str(), 0), 0);
}

TEST(RegistryKeys, DeleteRefusesAKeyPathHoldingAZeroByte) {
    // The registry ends the path at the zero byte: "tree\0x" would name tree itself, and
    // emptying it found the same subkeys under every path made from it, for ever.
    ScratchKey scratch;
    const std::string tree = MakeTree(scratch, "tree");
    for (const int withSubkeys : {0, 1}) {
        // The length is given so that the zero gets into the string; without it the literal would
        // end before its first character.
        const std::string path = tree + std::string("\0x", 2);
        SetLastError(0xDEADBEEF);
        // Passed with its size, because c_str() would end at the zero and hand over the plain path
        // of tree, which is a valid key to delete.
        EXPECT_EQ(DeleteRegKey(scratch.Root(), CString(path.data(), static_cast<int>(path.size())),
                               withSubkeys),
                  0)
            << "withSubkeys " << withSubkeys;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        EXPECT_TRUE(TreeIntact(scratch, tree)) << "withSubkeys " << withSubkeys;
    }
}

TEST(RegistryKeys, DeleteAKeyDirectlyBelowTheRoot) {
    ScratchKey scratch(HKEY_CURRENT_USER, "");
    // Makes sure of what the test is about: the path is a single name, so the key's parent is the
    // root handle itself.
    ASSERT_EQ(scratch.Path().find('\\'), std::string::npos);
    // The scratch key is gone before its guard ends, which the guard's destructor accepts.
    EXPECT_EQ(DeleteRegKey(HKEY_CURRENT_USER, scratch.Path().c_str(), 0), 1);
    EXPECT_FALSE(test::KeyExists(HKEY_CURRENT_USER, scratch.Path()));
}

TEST(RegistryKeys, SubkeyWhoseNameJoinPathChangesIsLeftOnNT) {
    if (GetPlatformId() != VER_PLATFORM_WIN32_NT) {
        GTEST_SKIP() << "the tree is walked only on Windows NT";
    }
    ScratchKey scratch;
    const std::string tree = scratch / "tree";
    test::CreateKey(scratch.Root(), tree + "\\ padded");     // JoinPath trims it
    test::CreateKey(scratch.Root(), tree + "\\ padded\\in"); //
    test::CreateKey(scratch.Root(), tree + "\\plain\\in");
    // The result is 0 although part of the work was done: plain goes with its subkey, the padded
    // key is passed over with everything in it, and tree stays because it still has a subkey.
    EXPECT_EQ(DeleteRegKey(scratch.Root(), tree.c_str(), 1), 0);
    EXPECT_FALSE(test::KeyExists(scratch.Root(), tree + "\\plain"));
    EXPECT_TRUE(test::KeyExists(scratch.Root(), tree + "\\ padded\\in"));
    EXPECT_TRUE(test::KeyExists(scratch.Root(), tree));
}

TEST(RegistryKeys, KeyPathThatJoinPathChangesNeverReachesAnotherKey) {
    if (GetPlatformId() != VER_PLATFORM_WIN32_NT) {
        GTEST_SKIP() << "the tree is walked only on Windows NT";
    }
    // "twin " and "twin" are different keys; JoinPath("...\twin ", "a") names twin\a.
    ScratchKey scratch;
    const std::string padded = MakeTree(scratch, "twin ");
    const std::string other = MakeTree(scratch, "twin");
    // Both trees hold the same subkeys, so a path that lost its blank would find a real key to
    // delete in the wrong tree. The call has to give up before the first deletion, leaving both
    // whole.
    EXPECT_EQ(DeleteRegKey(scratch.Root(), padded.c_str(), 1), 0);
    EXPECT_TRUE(TreeIntact(scratch, other));
    EXPECT_TRUE(TreeIntact(scratch, padded));
}

TEST(RegistryKeys, PathWithoutALastComponentDeletesNothing) {
    ScratchKey scratch;
    const std::string tree = MakeTree(scratch, "tree");
    // In a value path a final backslash means the default value, but in a key path it leaves the
    // last name empty. Taking "tree\" for tree, or "" for the root, would delete far more than was
    // named.
    const std::string paths[] = {"", "\\", tree + "\\", tree + "\\a\\", scratch.Path() + "\\"};
    for (const std::string& path : paths) {
        for (int withSubkeys : {0, 1}) {
            SetLastError(0);
            EXPECT_EQ(DeleteRegKey(HKEY_CURRENT_USER, path.c_str(), withSubkeys), 0)
                << test::Escaped(path) << " with-subkeys " << withSubkeys;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            // Asserted, not expected, so the loop ends at the first loss and no further path is
            // tried against the user's own root key.
            ASSERT_TRUE(TreeIntact(scratch, tree))
                << test::Escaped(path) << " with-subkeys " << withSubkeys;
        }
    }
    // Software holds the scratch key and belongs to the user, so it is looked at separately from
    // the tree.
    EXPECT_TRUE(test::KeyExists(HKEY_CURRENT_USER, "Software"));
}

} // namespace
