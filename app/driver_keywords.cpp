#include "app/driver_keywords.h"

#include "framework/cstring_array.h"
#include "setup/text/str_lists.h"

std::vector<CString> DriverKeywordStrings(const CString& attributeText) {
    CStringArray pieces;
    // A line with one bar has no empty string to leave out: its text is passed whole,
    // even when empty, as before the later bars separated keywords.
    if (StrSplitToArray(attributeText, &pieces, '|') == 1) {
        return {attributeText};
    }
    std::vector<CString> keywords;
    for (int i = 0; i < pieces.GetSize(); ++i) {
        if (!pieces[i].IsEmpty()) {
            keywords.push_back(pieces[i]);
        }
    }
    // Only bars: the one (empty) string of a line with one bar, so that no line
    // passes an empty list, which the installer would read past.
    if (keywords.empty()) {
        keywords.push_back(CString());
    }
    return keywords;
}

std::vector<char> ZeroSeparatedList(const std::vector<CString>& strings) {
    std::vector<char> list;
    for (const CString& text : strings) {
        list.insert(list.end(), text.Str().begin(), text.Str().end());
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

std::vector<char> DriverKeywordList(const CString& description, const CString& attributeText) {
    std::vector<CString> strings = DriverKeywordStrings(attributeText);
    strings.insert(strings.begin(), description);
    return ZeroSeparatedList(strings);
}

CString DriverAttributeList(const CString& attributeText) {
    const std::vector<char> list = ZeroSeparatedList(DriverKeywordStrings(attributeText));
    return CString(list.data(), static_cast<int>(list.size()));
}
