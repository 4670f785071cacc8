// What skelby reads from its command line: the text after the program name, and the
// directory, pattern and backup flag cut from that text.
#pragma once

#include <windows.h>

#include <string>

namespace skelby {

// The command line's tail after the program name, by the one rule of
// setup/text/command_line_tail.h (CommandLineTail), as skelby's own string.
std::string CommandTextOf(const char* commandLine);

struct RemovalRequest {
    std::string directory; // joined with each found name to form a full path
    std::string pattern;   // handed unchanged to the file search
    bool makeBackups = false;
};

// Cuts the three values from the command text. directory: the text before its last
// backslash (the whole text without one); pattern: the text before its last "|" (the
// whole text without one); makeBackups: the text after its first "|" is exactly "TRUE".
// Searches go by character of codePage, so the second byte of a double-byte character
// is never taken for a backslash or a "|". Example: "C:\\APP\\a.tmp|TRUE|x" ->
// {"C:\\APP", "C:\\APP\\a.tmp|TRUE", false}.
RemovalRequest ParseCommandText(const std::string& text, UINT codePage = CP_ACP);

// The full path cut before its last period, wherever that lies, followed by ".bak":
// "C:\\APP\\data.tar.gz" -> "C:\\APP\\data.tar.bak", "C:\\MY.DIR\\README" -> "C:\\MY.bak",
// "C:\\APP\\README" -> "C:\\APP\\README.bak".
std::string BackupPathOf(const std::string& fullPath, UINT codePage = CP_ACP);

} // namespace skelby
