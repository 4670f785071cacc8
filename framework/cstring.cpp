#include "framework/cstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// True when the ANSI code page has double-byte characters; asked once, as the code
// page of a process does not change while it runs.
bool AnsiHasLeadBytes() {
    static const bool has = [] {
        CPINFO info = {};
        return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
    }();
    return has;
}

// Width in bytes of the character that starts at text[i]: 2 for a lead byte that has
// a trail byte after it, else 1.
inline int CharWidth(const std::string& text, size_t i) {
    return (AnsiHasLeadBytes() && i + 1 < text.size() && IsDBCSLeadByte(static_cast<BYTE>(text[i])))
               ? 2
               : 1;
}

// True when the last character of text[0, length) is a lead byte without its trail.
bool EndsInLoneLeadByte(const char* text, size_t length) {
    if (!AnsiHasLeadBytes()) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i]))) {
            if (i + 1 == length) {
                return true;
            }
            ++i;
        }
    }
    return false;
}

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Applies a code-page case conversion to the single-byte characters only, so that
// double-byte characters (their trail bytes included) stay as they are.
void ConvertCase(std::string& text, DWORD(WINAPI* convert)(LPSTR, DWORD)) {
    if (text.empty()) {
        return;
    }
    if (!AnsiHasLeadBytes()) {
        convert(&text[0], static_cast<DWORD>(text.size()));
        return;
    }
    size_t i = 0;
    while (i < text.size()) {
        size_t run = i;
        while (run < text.size() && CharWidth(text, run) == 1) {
            ++run;
        }
        if (run > i) {
            convert(&text[i], static_cast<DWORD>(run - i));
        }
        i = run < text.size() ? run + 2 : run;
    }
}

} // namespace

CString& CString::operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator+=(const CString& other) {
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(const char* text) {
    m_text += text ? text : "";
    return *this;
}

CString& CString::operator+=(char ch) {
    m_text += ch;
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, const char* b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(const char* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}

int CString::Compare(const char* other) const {
    return std::strcmp(m_text.c_str(), other ? other : "");
}

int CString::Find(const CString& pattern, int start) const {
    return FindBytes(pattern.m_text.data(), pattern.m_text.size(), start);
}

int CString::Find(const char* pattern, int start) const {
    return pattern ? FindBytes(pattern, std::strlen(pattern), start) : -1;
}

int CString::Find(char ch, int start) const {
    return FindBytes(&ch, 1, start);
}

int CString::FindBytes(const char* pattern, size_t plen, int start) const {
    if (start < 0 || start > GetLength()) {
        return -1;
    }
    if (!AnsiHasLeadBytes()) {
        size_t pos = m_text.find(pattern, static_cast<size_t>(start), plen);
        return pos == std::string::npos ? -1 : static_cast<int>(pos);
    }
    // Step character by character so that a match can only begin at a boundary. A
    // pattern that ends in a lead byte without its trail would end inside the text's
    // next character, so it matches only at the very end of the text.
    const bool endsInLoneLead = EndsInLoneLeadByte(pattern, plen);
    for (size_t i = static_cast<size_t>(start); i + plen <= m_text.size();
         i += CharWidth(m_text, i)) {
        if (m_text.compare(i, plen, pattern, plen) == 0 &&
            (!endsInLoneLead || i + plen == m_text.size())) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CString::ReverseFind(char ch) const {
    int found = -1;
    for (size_t i = 0; i < m_text.size(); i += CharWidth(m_text, i)) {
        // A lead byte is only found where it stands alone, not as half a character.
        if (m_text[i] == ch && CharWidth(m_text, i) == 1) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

CString CString::Left(int count) const {
    return Mid(0, count);
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    if (first < 0) {
        first = 0;
    }
    if (first >= GetLength() || count <= 0) {
        return CString();
    }
    if (count > GetLength() - first) {
        count = GetLength() - first;
    }
    CString r;
    r.m_text = m_text.substr(static_cast<size_t>(first), static_cast<size_t>(count));
    return r;
}

CString CString::Right(int count) const {
    if (count <= 0) {
        return CString();
    }
    if (count >= GetLength()) {
        return *this;
    }
    return Mid(GetLength() - count);
}

CString& CString::MakeUpper() {
    ConvertCase(m_text, CharUpperBuffA);
    return *this;
}

CString& CString::MakeLower() {
    ConvertCase(m_text, CharLowerBuffA);
    return *this;
}

CString& CString::MakeReverse() {
    std::string reversed(m_text.size(), '\0');
    size_t out = m_text.size();
    for (size_t i = 0; i < m_text.size();) {
        const int width = CharWidth(m_text, i);
        out -= static_cast<size_t>(width);
        reversed.replace(out, static_cast<size_t>(width), m_text, i, static_cast<size_t>(width));
        i += static_cast<size_t>(width);
    }
    m_text.swap(reversed);
    return *this;
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_text.size() && IsWhite(m_text[i])) {
        ++i;
    }
    m_text.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = m_text.size();
    while (n > 0 && IsWhite(m_text[n - 1])) {
        --n;
    }
    m_text.resize(n);
    return *this;
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        m_text.clear();
    } else {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        m_text.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(args);
}

BOOL CString::LoadString(UINT id) {
    // A string resource is at most 65535 characters; LoadStringA reports how many it
    // copied, so grow until the text fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        const int copied = ::LoadStringA(GetModuleHandleA(nullptr), id, buffer.data(),
                                         static_cast<int>(buffer.size()));
        if (copied <= 0) {
            m_text.clear();
            return FALSE;
        }
        if (static_cast<size_t>(copied) < buffer.size() - 1 || buffer.size() > 65536 * 2) {
            m_text.assign(buffer.data(), static_cast<size_t>(copied));
            return TRUE;
        }
        buffer.resize(buffer.size() * 2);
    }
}
