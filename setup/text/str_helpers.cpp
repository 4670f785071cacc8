#include "setup/text/str_helpers.h"

#include <string>
#include <string_view>

namespace {

CString Folded(CString text, int exact) {
    if (!exact) {
        text.MakeUpper();
    }
    return text;
}

// Per byte value: whether it leads a double-byte character, and its upper-case form as
// a character of its own, exactly as CString converts it. The code page of a process
// does not change while it runs, so they are made once.
struct CharTables {
    bool lead[256];
    char upper[256];
    bool anyLead; // a double-byte code page
};

const CharTables& Tables() {
    static const CharTables tables = [] {
        CharTables t = {};
        for (int b = 0; b < 256; ++b) {
            t.lead[b] = IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
            t.anyLead = t.anyLead || t.lead[b];
            CString one(static_cast<char>(b));
            t.upper[b] = one.MakeUpper()[0];
        }
        return t;
    }();
    return tables;
}

} // namespace

CString StrFromInt(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

int StrContains(CString text, CString pattern, int exact) {
    return Folded(text, exact).Find(Folded(pattern, exact)) >= 0 ? 1 : 0;
}

int StrEqual(CString first, CString second, int exact) {
    return Folded(first, exact) == Folded(second, exact) ? 1 : 0;
}

CString StrBefore(CString text, CString delimiter) {
    const int pos = text.Find(delimiter);
    return pos < 0 ? text : text.Left(pos);
}

CString StrAfter(CString text, CString delimiter) {
    const int pos = text.Find(delimiter);
    return pos < 0 ? CString() : text.Mid(pos + delimiter.GetLength());
}

CString StrBetween(CString text, CString open, CString close) {
    return StrBefore(StrAfter(text, open), close);
}

CString StrTrim(CString text) {
    text.TrimLeft();
    text.TrimRight();
    return text;
}

CString StrLower(CString text) {
    text.MakeLower();
    return text;
}

CString StrUpper(CString text) {
    text.MakeUpper();
    return text;
}

CString StrReverse(CString text) {
    text.MakeReverse();
    return text;
}

CString StrStripLeading(CString text, CString delimiter) {
    return StrBefore(text, delimiter).IsEmpty() ? StrAfter(text, delimiter) : text;
}

CString StrStripTrailing(CString text, CString delimiter) {
    return StrReverse(StrStripLeading(StrReverse(text), StrReverse(delimiter)));
}

CString StrReplace(CString text, CString pattern, CString replacement, int exact) {
    if (pattern.IsEmpty()) {
        return text;
    }
    // Positions are found in the folded copies and cut from the given text, so the
    // text outside the occurrences keeps its case.
    const CString foldedText = Folded(text, exact);
    const CString foldedPattern = Folded(pattern, exact);
    const int length = foldedPattern.GetLength();
    std::string result;
    int from = 0;
    for (int pos; (pos = foldedText.Find(foldedPattern, from)) >= 0; from = pos + length) {
        result.append(text.Str(), static_cast<size_t>(from), static_cast<size_t>(pos - from));
        result += replacement.Str();
    }
    if (from == 0) {
        return text;
    }
    result.append(text.Str(), static_cast<size_t>(from), std::string::npos);
    return CString(result.data(), static_cast<int>(result.size()));
}

TextReplacer::TextReplacer(CString pattern, CString replacement, int exact)
    : m_pattern(pattern), m_replacement(replacement), m_foldedPattern(Folded(pattern, exact).Str()),
      m_exact(exact != 0) {}

int TextReplacer::Replace(const char* text, size_t length, std::string& out) {
    const size_t plen = m_foldedPattern.size();
    if (plen == 0 || length < plen) {
        return 0;
    }
    const CharTables& tables = Tables();
    if (tables.anyLead) {
        // Only a walk from the start tells where a character begins. An exact pattern
        // whose bytes are nowhere in the text cannot occur in it; else StrReplace.
        if (m_exact && std::string_view(text, length).find(m_foldedPattern) == std::string::npos) {
            return 0;
        }
        const CString result =
            StrReplace(CString(text, static_cast<int>(length)), m_pattern, m_replacement, m_exact);
        out.assign(result.Str());
        return 1;
    }
    // One byte, one character: the text is folded byte by byte as CString folds it, and
    // searched as bytes, as CString searches in such a code page.
    const char* searched = text;
    if (!m_exact) {
        m_folded.resize(length);
        for (size_t i = 0; i < length; ++i) {
            m_folded[i] = tables.upper[static_cast<unsigned char>(text[i])];
        }
        searched = m_folded.data();
    }
    const std::string_view haystack(searched, length);
    size_t at = haystack.find(m_foldedPattern);
    if (at == std::string::npos) {
        return 0;
    }
    out.clear();
    size_t from = 0;
    do {
        out.append(text + from, at - from);
        out += m_replacement.Str();
        from = at + plen;
    } while ((at = haystack.find(m_foldedPattern, from)) != std::string::npos);
    out.append(text + from, length - from);
    return 1;
}

CString StrReplaceRepeated(CString text, CString pattern, CString replacement, int exact) {
    if (StrContains(replacement, pattern, exact)) {
        return text;
    }
    // Replacing the first occurrence and searching again from the start is the same as
    // one pass that moves the text, character by character, onto a result whose end is
    // checked for the pattern: the result never holds an occurrence, so the first one
    // to appear at its end is the first of the whole text. Its replacement goes back to
    // the front of the unread input, where it may join with what follows. Characters are
    // told apart and folded as they are moved, so that a replacement that ends in a lead
    // byte takes the next byte as its trail, as a search of the whole new text would.
    const CharTables& tables = Tables();
    const std::string foldedPattern = Folded(pattern, exact).Str();
    const size_t plen = foldedPattern.size();
    std::string input(text.Str().rbegin(), text.Str().rend()); // unread, last byte first
    std::string out, folded; // the result so far, as given and case-folded
    std::string starts;      // 1 where a character of out begins
    out.reserve(input.size());
    folded.reserve(exact ? 0 : input.size());
    starts.reserve(input.size());
    while (!input.empty()) {
        const unsigned char first = static_cast<unsigned char>(input.back());
        input.pop_back();
        out += static_cast<char>(first);
        starts += '\1';
        if (tables.lead[first] && !input.empty()) {
            // CString's case conversion leaves double-byte characters as they are.
            out += input.back();
            starts += '\0';
            if (!exact) {
                folded += static_cast<char>(first);
                folded += input.back();
            }
            input.pop_back();
        } else if (!exact) {
            folded += tables.upper[first];
        }
        if (out.size() < plen || !starts[out.size() - plen]) {
            continue;
        }
        const std::string& searched = exact ? out : folded;
        if (searched.compare(searched.size() - plen, plen, foldedPattern) == 0) {
            out.resize(out.size() - plen);
            starts.resize(out.size());
            if (!exact) {
                folded.resize(out.size());
            }
            input.append(replacement.Str().rbegin(), replacement.Str().rend());
        }
    }
    return CString(out.data(), static_cast<int>(out.size()));
}

int StrHoldsZeroByte(CString text) {
    return text.Str().find('\0') != std::string::npos ? 1 : 0;
}

CString StrField(CString text, CString delimiter, int index) {
    if (index < 1) {
        return text;
    }
    if (delimiter.IsEmpty()) {
        return CString(); // every field before an empty delimiter is empty
    }
    for (int n = 1; n < index && !text.IsEmpty(); ++n) {
        text = StrAfter(text, delimiter);
    }
    return StrTrim(StrBefore(text, delimiter));
}
