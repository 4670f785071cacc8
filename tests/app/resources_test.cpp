// The resources of tamrock.exe as the file holds them: dialog template 100 byte by
// byte and icon 130 with its four images.
#include "base/scoped_handle.h"
#include "tests/app/app_paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// tamrock.exe loaded as data, so that its resources can be read without running it.
class ProgramResources {
  public:
    // The file is mapped as data, so its entry point never runs and its imports are not loaded. A
    // failed load leaves a null module, which is why each test asserts Module() before it asks for
    // bytes.
    ProgramResources()
        : m_module(
              LoadLibraryExA(apptest::TamrockExe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    HMODULE Module() const { return m_module.Get(); }

    // The bytes of a resource; empty when it is missing.
    std::string Bytes(const char* type, WORD id) const {
        HRSRC info = FindResourceA(m_module.Get(), MAKEINTRESOURCEA(id), type);
        if (!info) {
            return std::string();
        }
        HGLOBAL data = LoadResource(m_module.Get(), info);
        const void* bytes = data ? LockResource(data) : nullptr;
        // The length has to come from SizeofResource, because the data is binary and holds zero
        // bytes that would cut a plain C string short. The result is a copy, so it stays valid
        // after the module is released.
        return bytes ? std::string(static_cast<const char*>(bytes),
                                   SizeofResource(m_module.Get(), info))
                     : std::string();
    }

  private:
    ScopedModule m_module;
};

// Reads the little-endian fields of a resource, failing the test when it runs out.
class Reader {
  public:
    // Only a reference is kept, so the string must outlive the reader; a temporary must not be
    // passed.
    explicit Reader(const std::string& bytes) : m_bytes(bytes) {}
    size_t Offset() const { return m_offset; }
    bool AtEnd() const { return m_offset >= m_bytes.size(); }

    WORD Word() {
        WORD value = 0;
        Take(&value, sizeof value);
        return value;
    }
    DWORD Dword() {
        DWORD value = 0;
        Take(&value, sizeof value);
        return value;
    }
    short Short() { return static_cast<short>(Word()); }
    // A zero-terminated UTF-16 string, as ASCII (the template holds only ASCII).
    std::string String() {
        std::string text;
        // A failed read returns 0, so the loop also ends when the data runs out before a
        // terminator. The terminator itself is consumed, which leaves the offset on the next
        // field.
        for (WORD c = Word(); c != 0 && !m_failed; c = Word()) {
            text += static_cast<char>(c);
        }
        return text;
    }
    // A name or ordinal field: "#<n>" for an ordinal, else the string.
    std::string NameOrOrdinal() {
        // Looks at the next two bytes without moving, so that a field that is no ordinal is still
        // whole for String(). The bytes FF FF 82 00 give "#130"; a lone zero word gives the empty
        // string.
        if (m_offset + 2 <= m_bytes.size() &&
            static_cast<unsigned char>(m_bytes[m_offset]) == 0xFF &&
            static_cast<unsigned char>(m_bytes[m_offset + 1]) == 0xFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return String();
    }
    // Rounds up to a multiple of four counted from the start of the resource: 42 becomes 44, and
    // 44 stays. This can step past the end when the final padding is not stored, which is why
    // AtEnd() tests with >= and not ==.
    void AlignDword() { m_offset = (m_offset + 3) & ~size_t(3); }
    bool Failed() const { return m_failed; }

  private:
    // Once a read does not fit, the offset jumps to the end and the failure sticks, so later reads
    // fail too and leave their value at 0. With 10 bytes and offset 8, a Dword needs 12, so it
    // returns 0 and sets the offset to 10. Callers can therefore read a run of fields and check
    // Failed() once.
    void Take(void* out, size_t size) {
        if (m_offset + size > m_bytes.size()) {
            m_failed = true;
            m_offset = m_bytes.size();
            return;
        }
        std::memcpy(out, m_bytes.data() + m_offset, size);
        m_offset += size;
    }
    const std::string& m_bytes;
    size_t m_offset = 0;
    bool m_failed = false;
};

// One control of the template, with its fields in the order in which they are stored.
struct Item {
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    WORD id;
    std::string className;
    std::string title;
    WORD extra;
};

TEST(TamrockResources, WaitDialogTemplateIsExactlyAsDesigned) {
    ProgramResources program;
    ASSERT_NE(program.Module(), nullptr) << apptest::TamrockExe();
    const std::string bytes = program.Bytes(MAKEINTRESOURCEA(5) /* RT_DIALOG */, 100);
    ASSERT_FALSE(bytes.empty()) << "no dialog template 100";

    Reader r(bytes);
    const DWORD style = r.Dword();
    // An extended template starts with the words 1 and 0xFFFF, which read together as this value.
    // Its fields are laid out differently, so reading on would only give misleading failures.
    ASSERT_NE(style, 0xFFFF0001u) << "an extended template; the design has no extended style";
    EXPECT_EQ(style, 0x90000AC4u);
    EXPECT_EQ(style, static_cast<DWORD>(WS_POPUP | WS_VISIBLE | DS_MODALFRAME | DS_3DLOOK |
                                        DS_SETFONT | DS_SETFOREGROUND | DS_CENTER));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), 0u) << "no caption and no system menu";
    EXPECT_EQ(r.Dword(), 0u) << "extended style";
    const WORD count = r.Word();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 164);
    EXPECT_EQ(r.Short(), 34);
    EXPECT_EQ(r.NameOrOrdinal(), "") << "menu";
    EXPECT_EQ(r.NameOrOrdinal(), "") << "window class";
    EXPECT_EQ(r.String(), "") << "title";
    // The point size and the typeface are in the template only because the style has DS_SETFONT.
    // Without that bit the controls would follow the title directly.
    EXPECT_EQ(r.Word(), 8) << "point size";
    EXPECT_EQ(r.String(), "MS Sans Serif");

    std::vector<Item> items;
    // Both conditions are needed: the count ends a good template, and Failed() keeps a wrong count
    // from filling the list with zeroed items.
    for (WORD i = 0; i < count && !r.Failed(); ++i) {
        // Each control starts on a DWORD boundary, while the strings before it may end on any even
        // offset.
        r.AlignDword();
        Item item;
        item.style = r.Dword();
        item.exStyle = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = r.Word();
        item.className = r.NameOrOrdinal();
        item.title = r.NameOrOrdinal();
        item.extra = r.Word();
        items.push_back(item);
    }
    // This comes before the field checks because fields read past the end are 0 and could pass for
    // real values.
    ASSERT_FALSE(r.Failed()) << "the template ends early";
    r.AlignDword();
    EXPECT_TRUE(r.AtEnd()) << "bytes after the last control at " << r.Offset();
    ASSERT_EQ(items.size(), 2u);

    // The static control class is stored as its ordinal.
    const std::string kStaticClass = "#" + std::to_string(0x0082);
    const Item& icon = items[0];
    EXPECT_EQ(icon.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | SS_ICON | SS_CENTERIMAGE));
    EXPECT_EQ(icon.exStyle, 0u);
    EXPECT_EQ(icon.x, 7);
    EXPECT_EQ(icon.y, 7);
    EXPECT_EQ(icon.cx, 18);
    EXPECT_EQ(icon.cy, 20);
    EXPECT_EQ(icon.id, 0xFFFF);
    EXPECT_EQ(icon.className, kStaticClass);
    // A title stored as an ordinal makes an SS_ICON control load that icon resource, so this
    // number must match the icon group that the other test reads.
    EXPECT_EQ(icon.title, "#130") << "the icon control shows icon resource 130";
    EXPECT_EQ(icon.extra, 0);

    const Item& text = items[1];
    EXPECT_EQ(text.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT));
    EXPECT_EQ(text.exStyle, 0u);
    // The text ends at 32 + 125 = 157, which leaves 7 units of the dialog's 164, the same margin
    // as to the left of the icon.
    EXPECT_EQ(text.x, 32);
    EXPECT_EQ(text.y, 9);
    EXPECT_EQ(text.cx, 125);
    EXPECT_EQ(text.cy, 17);
    EXPECT_EQ(text.id, 0xFFFF);
    EXPECT_EQ(text.className, kStaticClass);
    EXPECT_EQ(text.title, "Please wait while setup configures\nODBC for your system.");
    EXPECT_EQ(text.extra, 0);
}

// Collects the name of each icon group in the vector passed through param. An ordinal is a small
// number in place of a pointer, so IS_INTRESOURCE must be tested before the name is read as a
// string. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CountIconGroup(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    auto* names = reinterpret_cast<std::vector<std::string>*>(param);
    names->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                          : std::string(name));
    return TRUE;
}

TEST(TamrockResources, IconHoldsFourImagesOfTheDesignedSizesAndColours) {
    ProgramResources program;
    ASSERT_NE(program.Module(), nullptr) << apptest::TamrockExe();
    std::vector<std::string> groups;
    EnumResourceNamesA(program.Module(), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, CountIconGroup,
                       reinterpret_cast<LONG_PTR>(&groups));
    EXPECT_EQ(groups, std::vector<std::string>{"#130"}) << "icon 130 is the only icon";

    const std::string group = program.Bytes(MAKEINTRESOURCEA(14), 130);
    ASSERT_FALSE(group.empty()) << "no icon group 130";
    Reader r(group);
    EXPECT_EQ(r.Word(), 0) << "reserved";
    EXPECT_EQ(r.Word(), 1) << "type: icon";
    const WORD count = r.Word();
    ASSERT_EQ(count, 4);

    struct Expected {
        int size;
        int colourCount; // as the directory says: 16, or 0 for 256 colours
        int bits;
    };
    // The rows are compared in directory order, so the same images in another order fail as well.
    const Expected expected[] = {{32, 16, 4}, {16, 16, 4}, {32, 0, 8}, {48, 0, 8}};
    for (const Expected& e : expected) {
        const std::string row = std::to_string(e.size) + "x" + std::to_string(e.size) + " with " +
                                std::to_string(1 << e.bits) + " colours";
        // The one-byte fields are read at the current offset before the two Word() calls step over
        // them. The cast keeps a byte above 127 from becoming negative.
        const int width = static_cast<unsigned char>(group[r.Offset()]);
        const int height = static_cast<unsigned char>(group[r.Offset() + 1]);
        const int colours = static_cast<unsigned char>(group[r.Offset() + 2]);
        r.Word(); // width, height
        r.Word(); // colour count, reserved
        const WORD planes = r.Word();
        const WORD bits = r.Word();
        const DWORD size = r.Dword();
        const WORD id = r.Word();
        ASSERT_FALSE(r.Failed()) << row;
        EXPECT_EQ(width, e.size) << row;
        EXPECT_EQ(height, e.size) << row;
        EXPECT_EQ(colours, e.colourCount) << row;
        EXPECT_EQ(planes, 1) << row;
        EXPECT_EQ(bits, e.bits) << row;

        // The image itself: a bitmap of the same size and depth (double height for
        // its mask) that the system accepts as an icon.
        std::string image = program.Bytes(MAKEINTRESOURCEA(3) /* RT_ICON */, id);
        ASSERT_EQ(image.size(), size) << row;
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER)) << row;
        BITMAPINFOHEADER header;
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biSize, sizeof header) << row;
        EXPECT_EQ(header.biWidth, e.size) << row;
        EXPECT_EQ(header.biHeight, 2 * e.size) << row;
        EXPECT_EQ(header.biBitCount, e.bits) << row;
        EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB)) << row;
        // The colour table has one four-byte entry for each colour: 64 bytes at 4 bits and 1024 at
        // 8 bits.
        const size_t colourBytes = 4u << e.bits;
        // Bitmap rows are padded to 32 bits, in the colour part and in the one-bit mask alike. For
        // 16x16 at 4 bits a colour row takes 8 bytes and a mask row 4, so the image is 40 + 64 +
        // (8 + 4) * 16 = 296 bytes.
        const size_t xorRow = ((e.size * e.bits + 31) / 32) * 4;
        const size_t andRow = ((e.size + 31) / 32) * 4;
        EXPECT_EQ(image.size(), sizeof header + colourBytes + (xorRow + andRow) * e.size) << row;

        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(&image[0]),
                                              static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                              e.size, e.size, LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr) << row;
        if (icon) {
            DestroyIcon(icon);
        }
    }
}

} // namespace
