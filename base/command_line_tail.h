// The text a program's command line holds after the program's name: one rule for
// tamrock's framework entry and for skelby. Header-only, so that skelby, which links
// nothing of the setup library or the framework, uses the same rule.
#pragma once

// The tail of a process command line: after the program name (a double-quoted run up
// to its closing quote, quotes included, or else the run of characters above code 32)
// and after the characters of code 32 or less that follow it; blanks at the end stay.
// Bytes above 127 count as characters above the blank. Points into commandLine (a
// null line gives ""). No quoting is interpreted inside the tail:
//   "\"C:\\my tools\\skelby.exe\"  C:\\APP\\*.tmp|TRUE " -> "C:\\APP\\*.tmp|TRUE "
//   "\"C:\\unterminated a|b" -> ""  (the name runs to the end)
inline const char* CommandLineTail(const char* commandLine) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine ? commandLine : "");
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') {
            ++p;
        }
        if (*p == '"') {
            ++p;
        }
    } else {
        while (*p > ' ') {
            ++p;
        }
    }
    while (*p != '\0' && *p <= ' ') {
        ++p;
    }
    return reinterpret_cast<const char*>(p);
}
