// Starting the real skelby.exe on fixture directories and reading back what it left.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace test {

// The Windows path of the skelby.exe that the build made.
std::string SkelbyPath();
// The Windows path of backup_pass_writer.exe (backup_pass_writer.cpp).
std::string BackupPassWriterPath();

// Runs commandLine (program path first) in currentDir (null: this process's), and
// records a test failure unless the program ends by itself with exit code 0.
void RunSkelbyCommandLine(const std::string& commandLine, const char* currentDir = nullptr);
// The same with the quoted path of skelby.exe, one blank and commandText.
void RunSkelby(const std::string& commandText, const char* currentDir = nullptr);

// Everything under directory: each file's relative path with its content, and each
// subdirectory's relative path with a trailing backslash and the content "<dir>".
using Listing = std::map<std::string, std::string>;
Listing ListTree(const std::string& directory);

// Makes the entries of listing (the same form) under directory.
void MakeTree(const std::string& directory, const Listing& listing);

// One run on a fresh directory: before is made in it, every "<D>" in commandText
// stands for its path, and after is what the directory must hold when skelby ends.
// inDirectory: skelby runs with that directory as its current directory.
struct RunCase {
    std::string commandText;
    Listing before;
    Listing after;
    bool inDirectory = false;
};
void ExpectRun(const RunCase& run);

// text with every "<D>" replaced by directory.
std::string WithDirectory(std::string text, const std::string& directory);

// Sets attributes and records a test failure when the file system does not keep them,
// so that a test never believes it has a hidden file that is not hidden.
void SetAttributesChecked(const std::string& path, DWORD attributes);

} // namespace test
