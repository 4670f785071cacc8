// The one command-line tail rule, as tamrock's framework entry (CommandLineTail) and
// skelby (CommandTextOf) take it: one table for both.
#include "base/command_line_tail.h"

#include "remover/command_text.h"
#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <cstring>

using test::Escaped;

namespace {

TEST(CommandLineTail, Table) {
    struct Row {
        const char* line;
        const char* tail;
    };
    const Row rows[] = {
        // A quoted name ends at its closing quote, quotes included, whatever follows.
        {"\"C:\\Program Files\\t.exe\" a|b", "a|b"},
        {"\"C:\\Program Files\\t.exe\"a|b", "a|b"},
        {"\"C:\\my tools\\skelby.exe\" C:\\APP\\*.tmp", "C:\\APP\\*.tmp"},
        {"\"C:\\my tools\\skelby.exe\"C:\\APP\\*.tmp", "C:\\APP\\*.tmp"},
        {"\"C:\\my tools\\skelby.exe\"x\\y z", "x\\y z"},
        {"\"C:\\x y\\t.exe\"", ""},
        {"\"C:\\x y\\t.exe\"   ", ""},
        {"\"C:\\unterminated a|b", ""}, // the name runs to the end
        {"\"\" x", "x"},
        {"\"\" C:\\APP\\*.tmp", "C:\\APP\\*.tmp"},
        {"\"C:\\unterminated C:\\APP\\*.tmp", ""},
        // An unquoted name ends at the first code of 32 or less.
        {"skelby.exe C:\\APP\\*.tmp", "C:\\APP\\*.tmp"},
        {"C:\\t.exe   a | b ", "a | b "}, // blanks at its end are kept
        {"skelby.exe   C:\\APP\\*.tmp|TRUE   ", "C:\\APP\\*.tmp|TRUE   "},
        {"skelby.exe\tC:\\APP\\*.tmp", "C:\\APP\\*.tmp"},
        {"C:\\t.exe\t\x01\x1F a", "a"}, // any code of 32 or less is a blank
        {"skelby.exe\t\x01\x1f C:\\APP\\*.tmp", "C:\\APP\\*.tmp"},
        {"C:\\t\x01"
         "exe a",
         "exe a"}, // ... and ends an unquoted name
        {"C:\\t.exe", ""},
        {"skelby.exe", ""},
        {"skelby.exe    ", ""},
        // Bytes above 127 are characters above the blank, in the name and the tail.
        {"C:\\t\xE9\xA0.exe a", "a"},
        {"sk\xe9lby.exe C:\\APP\\*.tmp", "C:\\APP\\*.tmp"},
        {"skelby.exe \xe9\xa0x|TRUE", "\xe9\xa0x|TRUE"},
        // No quoting is interpreted inside the tail.
        {"t.exe \"quoted arg\"", "\"quoted arg\""},
        {"skelby.exe \"C:\\my app\\*.tmp\"|TRUE", "\"C:\\my app\\*.tmp\"|TRUE"},
        {"  t.exe a", "t.exe a"}, // a leading blank: the name is empty
        {"  C:\\APP\\*.tmp", "C:\\APP\\*.tmp"},
        {"", ""},
    };
    for (const Row& r : rows) {
        const char* tail = CommandLineTail(r.line);
        EXPECT_EQ(Escaped(tail), Escaped(r.tail)) << "CommandLineTail(" << Escaped(r.line) << ")";
        // The tail is the end of the given line, not a copy.
        EXPECT_EQ(tail, r.line + std::strlen(r.line) - std::strlen(r.tail)) << Escaped(r.line);
        EXPECT_EQ(Escaped(skelby::CommandTextOf(r.line)), Escaped(r.tail))
            << "CommandTextOf(" << Escaped(r.line) << ")";
    }
    EXPECT_STREQ(CommandLineTail(nullptr), "");
}

} // namespace
