/*
 * Runs a program on a temporary directory and compares what is left with a map of relative paths
 * to contents. ExpectRun ties the steps together: it builds the tree, puts the directory's path
 * into the command text, runs the program and lists the tree again. MakeTree and ListTree share
 * one map form, so a listing can serve as input or as expected result.
 */
#include "tests/remover/skelby_fixture.h"

#include "base/scoped_handle.h"
#include "tests/harness/escaped.h"
#include "tests/harness/test_support.h"

#include <gtest/gtest.h>

namespace test {

std::string SkelbyPath() {
    return WinPath(SKELBY_EXE);
}

std::string BackupPassWriterPath() {
    return WinPath(BACKUP_PASS_WRITER_EXE);
}

void RunSkelbyCommandLine(const std::string& commandLine, const char* currentDir) {
    const RunResult result = RunProgram(commandLine, 60000, currentDir);
    // Both checks are non-fatal, so a caller still goes on to compare the directory after a bad
    // exit.
    EXPECT_TRUE(result.finished) << "did not end by itself: " << Escaped(commandLine);
    EXPECT_EQ(result.exitCode, 0u) << "command line: " << Escaped(commandLine);
}

void RunSkelby(const std::string& commandText, const char* currentDir) {
    // commandText stays unquoted, so its blanks and bars reach the program as written.
    RunSkelbyCommandLine("\"" + SkelbyPath() + "\" " + commandText, currentDir);
}

namespace {
void ListInto(const std::string& root, const std::string& relative, Listing& listing) {
    const std::string directory = relative.empty() ? root : root + "\\" + relative;
    WIN32_FIND_DATAA entry;
    const ScopedFindHandle search(FindFirstFileA((directory + "\\*").c_str(), &entry));
    if (!search.IsValid()) {
        return;
    }
    do {
        // Following "." would list the same directory again without end, and ".." would leave the
        // root.
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = relative.empty() ? name : relative + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // With relative "A", a subdirectory "sub" gets the key "A\sub\", but the recursion
            // takes "A\sub" because it adds the separator itself.
            listing[path + "\\"] = "<dir>";
            ListInto(root, path, listing);
        } else {
            listing[path] = ReadFileBytes(root + "\\" + path);
        }
    } while (FindNextFileA(search.Get(), &entry));
}
} // namespace

Listing ListTree(const std::string& directory) {
    Listing listing;
    ListInto(directory, "", listing);
    return listing;
}

void MakeTree(const std::string& directory, const Listing& listing) {
    // The map's order puts "a\\" before "a\\b", so parents come first.
    for (const auto& entry : listing) {
        const std::string path = directory + "\\" + entry.first;
        if (!entry.first.empty() && entry.first.back() == '\\') {
            ASSERT_TRUE(CreateDirectoryA(path.substr(0, path.size() - 1).c_str(), nullptr)) << path;
        } else {
            WriteFileBytes(path, entry.second);
            ASSERT_TRUE(PathExists(path)) << path;
        }
    }
}

std::string WithDirectory(std::string text, const std::string& directory) {
    const std::string marker = "<D>";
    // The search resumes behind the inserted path, so a marker inside directory itself is not
    // expanded again.
    for (size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + directory.size())) {
        text.replace(at, marker.size(), directory);
    }
    return text;
}

void ExpectRun(const RunCase& run) {
    TempDir directory;
    MakeTree(directory.Path(), run.before);
    const std::string text = WithDirectory(run.commandText, directory.Path());
    RunSkelby(text, run.inDirectory ? directory.Path().c_str() : nullptr);
    EXPECT_EQ(ListTree(directory.Path()), run.after) << "command text: " << Escaped(text);
}

void SetAttributesChecked(const std::string& path, DWORD attributes) {
    SetFileAttributesA(path.c_str(), attributes);
    const DWORD kept = GetFileAttributesA(path.c_str());
    // Extra bits pass: asking for hidden (0x2) and reading 0x22 gives 0x2.
    EXPECT_EQ(kept & attributes, attributes)
        << "the file system did not keep the attributes of " << path;
}

} // namespace test
