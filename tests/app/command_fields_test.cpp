// The four fields that tamrock takes from its command line, read once: the tail after
// the program name, split at "|" and trimmed, the fourth kept as the options' text.
#include "app/command_fields.h"

#include "base/command_line_tail.h"

#include "tests/harness/escaped.h"

#include <gtest/gtest.h>

#include <string>

using test::Escaped;

namespace {

TEST(CommandFields, FromWholeCommandLines) {
    struct Row {
        const char* line;
        const char* fields[4];
    };
    const Row rows[] = {
        {"\"C:\\Program Files\\Setup\\tamrock.exe\" C:\\SRC\\ODBC | D:\\SHARED\\ODBC | "
         "C:\\SRC\\SETUP.INI | /silent",
         {"C:\\SRC\\ODBC", "D:\\SHARED\\ODBC", "C:\\SRC\\SETUP.INI", "/silent"}},
        {"C:\\SETUP\\TAMROCK.EXE C:\\SRC|D:\\DST|C:\\S.INI|/SILENT",
         {"C:\\SRC", "D:\\DST", "C:\\S.INI", "/SILENT"}},
        // An empty tail: four empty fields.
        {"\"C:\\Program Files\\tamrock.exe\"", {"", "", "", ""}},
        {"C:\\SETUP\\TAMROCK.EXE", {"", "", "", ""}},
        {"C:\\SETUP\\TAMROCK.EXE   ", {"", "", "", ""}},
        // Blanks around the bars do not matter.
        {"tamrock.exe C:\\A | C:\\B |C:\\C.INI| /Silent ",
         {"C:\\A", "C:\\B", "C:\\C.INI", "/Silent"}},
        {"tamrock.exe \t C:\\A\t|\tC:\\B\t", {"C:\\A", "C:\\B", "", ""}},
        // Five or more fields: the rest is ignored.
        {"tamrock.exe a|b|c|d|e|f", {"a", "b", "c", "d"}},
        {"tamrock.exe a|b|c|d |e", {"a", "b", "c", "d"}},
        // No bar: the whole tail, trimmed, is field 1.
        {"tamrock.exe   C:\\ONLY\\ONE  ", {"C:\\ONLY\\ONE", "", "", ""}},
        // Empty fields in between keep their places.
        {"tamrock.exe ||C:\\S.INI", {"", "", "C:\\S.INI", ""}},
        // The name ends at the quote, not at a blank inside it.
        {"\"C:\\a b|c\\tamrock.exe\" x|y", {"x", "y", "", ""}},
    };
    for (const Row& r : rows) {
        const CommandLine line = ReadCommandLine(CommandLineTail(r.line));
        const CommandFields& fields = line.fields;
        const CString* got[4] = {&fields.sourceDir, &fields.adminDir, &fields.iniPath,
                                 &line.options.text};
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(Escaped(*got[n]), Escaped(r.fields[n]))
                << "field " << n + 1 << " of " << Escaped(r.line);
        }
    }
}

} // namespace
