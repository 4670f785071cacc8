// skelby.exe as built: a windowed program (no console appears) whose imports cannot
// make a window, so none can ever appear either.
#include "tests/harness/test_support.h"
#include "tests/remover/skelby_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace {

// Reads a T at offset of the file image, or fails the test.
template <typename T> bool ReadAt(const std::string& image, size_t offset, T& value) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return true;
}

struct Image {
    WORD subsystem = 0;
    std::set<std::string> imports; // upper case
    bool valid = false;
};

Image ReadImage(const std::string& bytes) {
    Image image;
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    if (!ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !ReadAt(bytes, static_cast<size_t>(dos.e_lfanew), nt) ||
        nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        return image;
    }
    image.subsystem = nt.OptionalHeader.Subsystem;
    const size_t sections = static_cast<size_t>(dos.e_lfanew) +
                            offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                            nt.FileHeader.SizeOfOptionalHeader;
    // Maps an address of the loaded image to its offset in the file.
    auto offsetOf = [&](DWORD rva, size_t& offset) {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            if (!ReadAt(bytes, sections + i * sizeof section, section)) {
                return false;
            }
            if (rva >= section.VirtualAddress &&
                rva < section.VirtualAddress +
                          std::max(section.Misc.VirtualSize, section.SizeOfRawData)) {
                offset = section.PointerToRawData + (rva - section.VirtualAddress);
                return true;
            }
        }
        return false;
    };
    size_t descriptorAt = 0;
    if (!offsetOf(nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress,
                  descriptorAt)) {
        return image;
    }
    for (IMAGE_IMPORT_DESCRIPTOR descriptor;
         ReadAt(bytes, descriptorAt, descriptor) && descriptor.Name != 0;
         descriptorAt += sizeof descriptor) {
        size_t nameAt = 0;
        if (!offsetOf(descriptor.Name, nameAt) || nameAt >= bytes.size()) {
            return image;
        }
        std::string name(bytes.c_str() + nameAt);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        image.imports.insert(name);
    }
    image.valid = true;
    return image;
}

TEST(SkelbyProgram, IsWindowedAndImportsOnlyTheKernelAndTheRuntime) {
    const Image image = ReadImage(test::ReadFileBytes(test::SkelbyPath()));
    ASSERT_TRUE(image.valid) << test::SkelbyPath();
    EXPECT_EQ(image.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // Windows come from user32; neither of these loads it.
    EXPECT_EQ(image.imports, (std::set<std::string>{"KERNEL32.DLL", "MSVCRT.DLL"}));
}

} // namespace
