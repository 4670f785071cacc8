// CString: counted 8-bit text in the system's ANSI code page.
//
// In a double-byte code page a lead byte and its trail byte count as one character
// for searching, case conversion and reversal, and a search never matches from a
// trail byte. Positions and lengths are in bytes, as callers cut by them.
#pragma once

#include <windows.h>

#include <string>

class CString {
  public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(const char* text, int length) : m_text(text ? text : "", text ? length : 0) {}
    CString(char ch, int repeat = 1) : m_text(repeat > 0 ? repeat : 0, ch) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const { return m_text[index]; }
    char operator[](int index) const { return m_text[index]; }
    operator const char*() const { return m_text.c_str(); }
    const std::string& Str() const { return m_text; }

    CString& operator=(const char* text);
    // The first length bytes of text (NUL bytes included), in the storage the string
    // already has where it is large enough.
    void SetString(const char* text, int length) { m_text.assign(text, length > 0 ? length : 0); }
    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);
    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const char* b);
    friend CString operator+(const char* a, const CString& b);
    friend CString operator+(const CString& a, char b);
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    // Ordinal comparison by byte value, as strcmp.
    int Compare(const char* other) const;
    friend bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
    friend bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
    friend bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
    friend bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }

    // Position of the first occurrence of the whole pattern, NUL bytes included, from
    // start on that begins and ends at character boundaries, or -1. An empty pattern is
    // found at start (when start is within the text).
    //   CString("xa\0bcz", 6).Find(CString("a\0b", 3)) == 1; CString("xa").Find(CString("a\0b", 3))
    //   == -1
    int Find(const CString& pattern, int start = 0) const;
    // The same with the pattern's bytes up to its terminating NUL; -1 for null.
    int Find(const char* pattern, int start = 0) const;
    // The same with the one-byte pattern ch; a NUL byte is found like any other.
    int Find(char ch, int start = 0) const;
    // Position of the last character ch at a character boundary, or -1.
    int ReverseFind(char ch) const;

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    // Convert the single-byte letters by the code page's case rules; double-byte
    // characters stay as they are.
    CString& MakeUpper();
    CString& MakeLower();
    // Reverses characters, keeping each double-byte character whole.
    CString& MakeReverse();
    CString& TrimLeft();
    CString& TrimRight();

    void Format(const char* format, ...);
    // Loads a string resource of the running program; FALSE when it is missing.
    BOOL LoadString(UINT id);

  private:
    int FindBytes(const char* pattern, size_t length, int start) const;

    std::string m_text;
};
