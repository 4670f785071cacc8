#include "setup/install/ini_rewrite.h"

#include "setup/ini/ini_reader.h"
#include "setup/text/str_lists.h"
#include "setup/text/whole_line_reader.h"

bool IniSectionFilter::InSections(const CString& line) {
    m_header = IsIniSectionLine(line) != 0;
    if (m_header) {
        m_inSections =
            m_sections && StrArrayContains(m_sections, IniLineSection(line), kIgnoreCase);
    }
    return m_inSections;
}

bool CopyIniWithoutSections(const CString& file, CStringArray* sections, ExclusiveTempFile& out) {
    IniSectionFilter filter(sections);
    return ForEachWholeLine(file, [&](const CString& line) {
        if (!filter.InSections(line)) {
            out.WriteLine(line);
        }
    });
}

bool ForEachIniSectionKeyLine(const CString& file, CStringArray* sections,
                              const std::function<void(const CString&)>& visit) {
    IniSectionFilter filter(sections);
    return ForEachWholeLine(file, [&](const CString& line) {
        if (filter.InSections(line) && !filter.IsHeader() && IsIniKeyLine(line)) {
            visit(line);
        }
    });
}
