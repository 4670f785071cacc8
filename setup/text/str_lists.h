// String-list helpers over CStringArray (owned by the caller, passed by pointer).
// exact has the meaning of the string helpers: 0 folds case, other values compare
// exactly.
#pragma once

#include "framework/cstring_array.h"
#include "setup/text/str_helpers.h" // kIgnoreCase, kMatchCase for the exact arguments

// Empties list, then fills it with the pieces of text between delimiter characters,
// untrimmed and empty ones kept: n delimiters give n + 1 entries. Returns the count.
int StrSplitToArray(CString text, CStringArray* list, char delimiter);
// destination becomes an entry-by-entry copy of source; nothing when either is null.
void StrArrayCopy(CStringArray* destination, CStringArray* source);
// Index of the first entry equal to text (StrEqual with exact), or -1.
int StrArrayFind(CStringArray* list, CString text, int exact);
// 1 if StrArrayFind finds an entry, else 0.
int StrArrayContains(CStringArray* list, CString text, int exact);
// Index of the first entry that contains text (StrContains(entry, text, exact)), or -1.
int StrArrayFindText(CStringArray* list, CString text, int exact);
// 1 if StrArrayFindText finds an entry, else 0.
int StrArrayContainsText(CStringArray* list, CString text, int exact);
// Keeps the first of every distinct entry (exact comparison), in order.
void StrArrayRemoveDuplicates(CStringArray* list);
