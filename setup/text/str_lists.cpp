#include "setup/text/str_lists.h"

#include "setup/text/str_helpers.h"

#include <unordered_set>

int StrSplitToArray(CString text, CStringArray* list, char delimiter) {
    list->RemoveAll();
    // The character search never finds a trail byte of a double-byte character; a NUL
    // delimiter splits at the text's NUL bytes like any other.
    int from = 0;
    for (int pos; (pos = text.Find(delimiter, from)) >= 0; from = pos + 1) {
        list->Add(text.Mid(from, pos - from));
    }
    list->Add(text.Mid(from));
    return list->GetSize();
}

void StrArrayCopy(CStringArray* destination, CStringArray* source) {
    if (!destination || !source || destination == source) {
        return;
    }
    destination->RemoveAll();
    destination->SetSize(source->GetSize());
    for (int i = 0; i < source->GetSize(); ++i) {
        destination->SetAt(i, source->GetAt(i));
    }
}

int StrArrayFind(CStringArray* list, CString text, int exact) {
    for (int i = 0; i < list->GetSize(); ++i) {
        if (StrEqual(list->GetAt(i), text, exact)) {
            return i;
        }
    }
    return -1;
}

int StrArrayContains(CStringArray* list, CString text, int exact) {
    return StrArrayFind(list, text, exact) >= 0 ? 1 : 0;
}

int StrArrayFindText(CStringArray* list, CString text, int exact) {
    for (int i = 0; i < list->GetSize(); ++i) {
        if (StrContains(list->GetAt(i), text, exact)) {
            return i;
        }
    }
    return -1;
}

int StrArrayContainsText(CStringArray* list, CString text, int exact) {
    return StrArrayFindText(list, text, exact) >= 0 ? 1 : 0;
}

void StrArrayRemoveDuplicates(CStringArray* list) {
    // A hash set of the kept entries keeps this linear in the list's length.
    std::unordered_set<std::string> seen;
    CStringArray kept;
    for (int i = 0; i < list->GetSize(); ++i) {
        if (seen.insert(list->GetAt(i).Str()).second) {
            kept.Add(list->GetAt(i));
        }
    }
    StrArrayCopy(list, &kept);
}
