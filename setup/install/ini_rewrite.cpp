#include "setup/install/ini_rewrite.h"

#include "setup/ini/ini_reader.h"
#include "setup/text/str_lists.h"
#include "setup/text/whole_line_reader.h"

namespace {

// Calls visit(line, inSections, header) for every line of file: whether it lies in one
// of the sections (from its header to the next), and whether it is a section header.
template <typename Visit>
bool ForEachLineBySection(const CString& file, CStringArray* sections, Visit visit) {
    bool inSections = false;
    return ForEachWholeLine(file, [&](const CString& line) {
        const bool header = IsIniSectionLine(line) != 0;
        if (header) {
            inSections = sections && StrArrayContains(sections, IniLineSection(line), kIgnoreCase);
        }
        visit(line, inSections, header);
    });
}

} // namespace

bool CopyIniWithoutSections(const CString& file, CStringArray* sections, ExclusiveTempFile& out) {
    return ForEachLineBySection(file, sections, [&](const CString& line, bool inSections, bool) {
        if (!inSections) {
            out.WriteLine(line);
        }
    });
}

bool ForEachIniSectionKeyLine(const CString& file, CStringArray* sections,
                              const std::function<void(const CString&)>& visit) {
    return ForEachLineBySection(file, sections,
                                [&](const CString& line, bool inSections, bool header) {
                                    if (inSections && !header && IsIniKeyLine(line)) {
                                        visit(line);
                                    }
                                });
}
