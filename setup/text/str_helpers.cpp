#include "setup/text/str_helpers.h"

#include <string>
#include <vector>

namespace {

CString Folded(CString text, int exact) {
    if (!exact) {
        text.MakeUpper();
    }
    return text;
}

// Start flags of the characters of text: true where a character begins, false on
// the trail byte of a double-byte character.
std::vector<bool> CharStarts(const CString& text) {
    std::vector<bool> starts(static_cast<size_t>(text.GetLength()), true);
    for (int i = 0; i + 1 < text.GetLength(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i]))) {
            starts[static_cast<size_t>(++i)] = false;
        }
    }
    return starts;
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
    std::string result;
    int from = 0;
    for (int pos; (pos = foldedText.Find(foldedPattern, from)) >= 0;
         from = pos + pattern.GetLength()) {
        result.append(text.Str(), static_cast<size_t>(from), static_cast<size_t>(pos - from));
        result += replacement.Str();
    }
    if (from == 0) {
        return text;
    }
    result.append(text.Str(), static_cast<size_t>(from), std::string::npos);
    return CString(result.data(), static_cast<int>(result.size()));
}

CString StrReplaceRepeated(CString text, CString pattern, CString replacement, int exact) {
    if (StrContains(replacement, pattern, exact)) {
        return text;
    }
    // Replacing the first occurrence and searching again from the start is the same as
    // one pass that moves text, character by character, onto a result whose end is
    // checked for the pattern: the result never holds an occurrence, so the first one
    // to appear at its end is the first of the whole text. Its replacement goes back to
    // the front of the unread input, where it may join with what follows.
    struct Byte {
        char original;
        char folded;
        bool starts; // begins a character (not a trail byte)
    };
    std::vector<Byte> input; // unread text, last byte first
    auto pushFront = [&input, exact](const CString& piece) {
        const CString folded = Folded(piece, exact);
        const std::vector<bool> starts = CharStarts(piece);
        for (int i = piece.GetLength() - 1; i >= 0; --i) {
            input.push_back({piece[i], folded[i], starts[static_cast<size_t>(i)]});
        }
    };
    pushFront(text);
    const CString foldedPattern = Folded(pattern, exact);
    const size_t plen = static_cast<size_t>(pattern.GetLength());
    std::vector<Byte> out;
    out.reserve(input.size());
    while (!input.empty()) {
        // Move one whole character.
        do {
            out.push_back(input.back());
            input.pop_back();
        } while (!input.empty() && !input.back().starts);
        if (out.size() < plen || !out[out.size() - plen].starts) {
            continue;
        }
        bool match = true;
        for (size_t k = 0; k < plen && match; ++k) {
            match = out[out.size() - plen + k].folded == foldedPattern[static_cast<int>(k)];
        }
        if (match) {
            out.resize(out.size() - plen);
            pushFront(replacement);
        }
    }
    std::string result;
    result.reserve(out.size());
    for (const Byte& b : out) {
        result += b.original;
    }
    return CString(result.data(), static_cast<int>(result.size()));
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
