// What skelby reads from its command line: the text after the program name, and the
// directory, pattern and backup flag cut from that text.
#pragma once

#include <windows.h>

#include <string>

namespace skelby {

// The command line's tail after the program name, by the one rule of
// base/command_line_tail.h (CommandLineTail), as skelby's own string.
std::string CommandTextOf(const char* commandLine);

struct RemovalRequest {
    std::string directory; // joined with each found name to form a full path
    std::string pattern;   // handed unchanged to the file search
    bool makeBackups = false;
};

// Cuts the three values from the command text. pattern: the text before its last "|"
// (the whole text without one); directory: the pattern before its last backslash or
// slash (the whole pattern without one), so that the text after the bar never moves
// the found names elsewhere; makeBackups: the text after its first "|" is exactly
// "TRUE". Searches go by character of codePage, so the second byte of a double-byte
// character is never taken for a backslash or a "|". Examples:
//     "C:\APP\a.tmp|TRUE|x"   -> {"C:\APP", "C:\APP\a.tmp|TRUE", false}
//     "D:\A\*.tmp|\..\B\z" -> {"D:\A", "D:\A\*.tmp", false}
//     "D:\A/sub/*.tmp"         -> {"D:\A/sub", "D:\A/sub/*.tmp", false}
RemovalRequest ParseCommandText(const std::string& text, UINT codePage = CP_ACP);

// The full path cut before its last period, wherever that lies, followed by ".bak":
// "C:\\APP\\data.tar.gz" -> "C:\\APP\\data.tar.bak", "C:\\MY.DIR\\README" -> "C:\\MY.bak",
// "C:\\APP\\README" -> "C:\\APP\\README.bak".
std::string BackupPathOf(const std::string& fullPath, UINT codePage = CP_ACP);

} // namespace skelby
