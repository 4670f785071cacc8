// String helpers: splitting, searching, comparing, trimming and replacing text.
// Every function takes its strings by value and returns a new string or an integer;
// none fails. exact = 0 compares after converting both sides to upper case (by the
// ANSI code page's case rules); any other value compares exactly. Positions are
// 0-based and an occurrence is always the first one from the left. Patterns and
// delimiters are counted text: every byte of them, NUL bytes included, must occur.
#pragma once

#include "framework/cstring.h"

#include <string>

// Names for the exact argument: StrContains(name, "odbc", kIgnoreCase) == 1 for "ODBC32".
constexpr int kIgnoreCase = 0;
constexpr int kMatchCase = 1;

// StrFromInt(-42) == "-42"; StrFromInt(0) == "0".
CString StrFromInt(int value);
// 1 if pattern occurs in text; an empty pattern occurs in every text.
// StrContains("abc", "B", kIgnoreCase) == 1, StrContains("abc", "B", kMatchCase) == 0.
int StrContains(CString text, CString pattern, int exact);
// StrEqual("Odbc32.dll", "ODBC32.DLL", kIgnoreCase) == 1.
int StrEqual(CString first, CString second, int exact);
// Text before the first delimiter; the whole text when it does not occur; empty for
// an empty delimiter. StrBefore("a|b|c", "|") == "a".
CString StrBefore(CString text, CString delimiter);
// Text after the first delimiter; empty when it does not occur; the whole text for an
// empty delimiter. StrAfter("a|b|c", "|") == "b|c".
CString StrAfter(CString text, CString delimiter);
// StrBefore(StrAfter(text, open), close). StrBetween("x[sec]y", "[", "]") == "sec".
CString StrBetween(CString text, CString open, CString close);
// Without space, tab, LF, VT, FF and CR at either end.
CString StrTrim(CString text);
CString StrLower(CString text);
CString StrUpper(CString text);
// Characters in reverse order; a double-byte character stays whole.
CString StrReverse(CString text);
// Without one delimiter at the start, if it starts with one. ("//dir", "/") -> "/dir".
CString StrStripLeading(CString text, CString delimiter);
// Without one delimiter at the end, if it ends with one. ("dir//", "/") -> "dir/".
CString StrStripTrailing(CString text, CString delimiter);
// Replaces the first occurrence again and again until none is left; a replacement may
// join with its neighbours into a new occurrence. Unchanged when the replacement
// contains the pattern. ("a////b", "//", "/") -> "a/b".
CString StrReplaceRepeated(CString text, CString pattern, CString replacement, int exact);
// Every occurrence of the given text replaced once, left to right, without overlaps;
// text outside the occurrences keeps its case. ("a////b", "//", "/") -> "a//b".
CString StrReplace(CString text, CString pattern, CString replacement, int exact);
// StrReplace of many texts (the lines of a rewrite) with one pattern, replacement and
// exact, prepared once: the same bytes as StrReplace, in every code page, without a
// string object per text. Not for use from two threads at once.
//     TextReplacer r("old", "new", kMatchCase);
//     std::string out;
//     r.Replace("an old line", 11, out) == 1, out == "an new line"
class TextReplacer {
  public:
    TextReplacer(CString pattern, CString replacement, int exact);
    // 0 when the length bytes at text hold no occurrence for certain: StrReplace gives
    // them back as they are, and out is untouched. Else 1, and out holds what StrReplace
    // gives.
    int Replace(const char* text, size_t length, std::string& out);

  private:
    CString m_pattern;
    CString m_replacement;
    std::string m_foldedPattern;
    std::string m_folded; // the text case-folded, reused from text to text
    bool m_exact;
};

// 1 when text holds a zero byte anywhere, searched as a byte: the system ends a name at
// its first zero byte, also one right after a lead byte, where a search by character
// takes it for the trail byte and steps over it. In code page 932:
//     StrHoldsZeroByte("Tool\x81" "\0" "X") == 1, though CString::Find('\0') finds none
int StrHoldsZeroByte(CString text);
// Field index (from 1) of text split at delimiter, trimmed; empty beyond the last
// field; the untrimmed text when index < 1. ("a | b |c", "|", 2) -> "b".
CString StrField(CString text, CString delimiter, int index);
