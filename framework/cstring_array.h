// CStringArray: an ordered, 0-based, growable array of CString.
#pragma once

#include "framework/cstring.h"

#include <utility>
#include <vector>

// Keeps the strings in one std::vector, so Add and a growing SetSize may move them and leave
// earlier references from GetAt, ElementAt or operator[] dangling. Indexes go to the vector
// unchecked; callers keep them from 0 to GetSize() - 1.
class CStringArray {
  public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_items.empty(); }
    // A negative size counts as 0; growing appends empty strings.
    void SetSize(int size) { m_items.resize(size > 0 ? static_cast<size_t>(size) : 0); }
    int Add(const CString& item) {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    // Takes the text over instead of copying it; item is left empty.
    int Add(CString&& item) {
        m_items.push_back(std::move(item));
        // A moved-from std::string has an unspecified value, so it is cleared explicitly.
        item.Empty();
        return GetSize() - 1;
    }
    const CString& GetAt(int index) const { return m_items[static_cast<size_t>(index)]; }
    void SetAt(int index, const CString& item) { m_items[static_cast<size_t>(index)] = item; }
    CString& ElementAt(int index) { return m_items[static_cast<size_t>(index)]; }
    const CString& operator[](int index) const { return GetAt(index); }
    CString& operator[](int index) { return ElementAt(index); }
    void RemoveAll() { m_items.clear(); }

  private:
    std::vector<CString> m_items;
};
