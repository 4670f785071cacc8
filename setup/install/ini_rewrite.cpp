#include "setup/install/ini_rewrite.h"

#include "setup/ini/ini_reader.h"
#include "setup/text/str_lists.h"
#include "setup/text/whole_line_reader.h"

namespace {

enum class Part { OutsideSections, KeyLinesOfSections };

bool CopyIniLines(const CString& file, CStringArray* sections, ExclusiveTempFile& out, Part part) {
    bool inSections = false;
    return ForEachWholeLine(file, [&](const CString& line) {
        const bool header = IsIniSectionLine(line) != 0;
        if (header) {
            inSections = sections && StrArrayContains(sections, IniLineSection(line), kIgnoreCase);
        }
        if (part == Part::OutsideSections) {
            if (!inSections) {
                out.WriteLine(line);
            }
        } else if (inSections && !header && IsIniKeyLine(line)) {
            out.WriteLine(line);
        }
    });
}

} // namespace

bool CopyIniWithoutSections(const CString& file, CStringArray* sections, ExclusiveTempFile& out) {
    return CopyIniLines(file, sections, out, Part::OutsideSections);
}

bool CopyIniSectionKeyLines(const CString& file, CStringArray* sections, ExclusiveTempFile& out) {
    return CopyIniLines(file, sections, out, Part::KeyLinesOfSections);
}
