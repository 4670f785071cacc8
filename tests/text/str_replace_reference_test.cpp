// StrReplace and StrReplaceRepeated against plain reference forms of their definitions
// (recursion per occurrence; a fresh search from the start after every replacement) on
// many generated inputs. Built into the single-byte and the double-byte test programs:
// the bytes drawn include lead bytes of code page 932 and letters that are trail bytes
// there, so the same inputs exercise character boundaries in both.
#include "setup/text/str_helpers.h"

#include "tests/harness/escaped.h"
#include "tests/text/drawn_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using test::Escaped;

namespace {

CString Folded(CString text, int exact) {
    if (!exact) {
        text.MakeUpper();
    }
    return text;
}

// Before + replacement + the same applied to the part after the first occurrence.
CString ReferenceReplace(const CString& text, const CString& pattern, const CString& replacement,
                         int exact) {
    if (pattern.IsEmpty()) {
        return text;
    }
    const int pos = Folded(text, exact).Find(Folded(pattern, exact));
    if (pos < 0) {
        return text;
    }
    return text.Left(pos) + replacement +
           ReferenceReplace(text.Mid(pos + pattern.GetLength()), pattern, replacement, exact);
}

// Replaces the first occurrence and searches again from the start, at most maxSteps
// times; false when the pattern was still there after them.
bool ReferenceReplaceRepeated(CString text, const CString& pattern, const CString& replacement,
                              int exact, int maxSteps, CString* result) {
    if (Folded(replacement, exact).Find(Folded(pattern, exact)) >= 0) {
        *result = text;
        return true;
    }
    for (int step = 0; step <= maxSteps; ++step) {
        const int pos = Folded(text, exact).Find(Folded(pattern, exact));
        if (pos < 0) {
            *result = text;
            return true;
        }
        text = text.Left(pos) + replacement + text.Mid(pos + pattern.GetLength());
    }
    return false;
}

// Lead bytes of 932 (83, 95, E9), letters and signs that are trail bytes there ('a',
// 'A', '\\', '|'), a single-byte case pair of 1252 (E9/C9), and a separator.
const std::string kAlphabet = {'a', 'A', 'b', 'B', '\\', '|', '/', '\x83', '\x95', '\xE9', '\xC9'};

std::string Draw(std::mt19937& random, int maxLength) {
    return drawn_text::Draw(random, kAlphabet, maxLength);
}

std::string DrawAround(std::mt19937& random, const std::string& pattern, int maxPieces) {
    return drawn_text::DrawAround(random, kAlphabet, pattern, maxPieces);
}

// Any byte value at all: every case pair of the single-byte code page, NUL included.
std::string DrawBytes(std::mt19937& random, int maxLength) {
    std::uniform_int_distribution<int> length(0, maxLength), byte(0, 255);
    std::string text(static_cast<size_t>(length(random)), ' ');
    for (char& c : text) {
        c = static_cast<char>(byte(random));
    }
    return text;
}

std::string Describe(const std::string& text, const std::string& pattern,
                     const std::string& replacement, int exact) {
    return Escaped(text) + ", " + Escaped(pattern) + ", " + Escaped(replacement) + ", " +
           std::to_string(exact);
}

TEST(StrReplaceReference, GeneratedInputs) {
    std::mt19937 random(20240601);
    int failures = 0;
    for (int n = 0; n < 40000 && failures < 20; ++n) {
        const std::string pattern = Draw(random, 3);
        const std::string text = DrawAround(random, pattern, 8);
        const std::string replacement = DrawAround(random, pattern, 2);
        const int exact = n % 2;
        const CString expected =
            ReferenceReplace(text.c_str(), pattern.c_str(), replacement.c_str(), exact);
        const CString actual =
            StrReplace(text.c_str(), pattern.c_str(), replacement.c_str(), exact);
        EXPECT_EQ(Escaped(actual), Escaped(expected))
            << "StrReplace(" << Describe(text, pattern, replacement, exact) << ")";
        failures += actual != expected;
    }
}

// The prepared replacement of many texts gives StrReplace's bytes, with one replacer
// used for several texts in a row (it keeps a buffer from one to the next).
TEST(TextReplacer, GivesTheBytesOfStrReplace) {
    std::mt19937 random(20250311);
    int failures = 0;
    for (int n = 0; n < 8000 && failures < 20; ++n) {
        const bool anyBytes = n % 4 == 3;
        const std::string pattern = anyBytes ? DrawBytes(random, 2) : Draw(random, 3);
        const std::string replacement = DrawAround(random, pattern, 2);
        const int exact = n % 3; // 2: any other value is exact too
        TextReplacer replacer(CString(pattern.data(), static_cast<int>(pattern.size())),
                              CString(replacement.data(), static_cast<int>(replacement.size())),
                              exact);
        for (int k = 0; k < 5; ++k) {
            std::string text = DrawAround(random, pattern, 8);
            if (anyBytes) {
                text += DrawBytes(random, 6) + pattern + DrawBytes(random, 6);
            }
            const CString expected = StrReplace(
                CString(text.data(), static_cast<int>(text.size())),
                CString(pattern.data(), static_cast<int>(pattern.size())),
                CString(replacement.data(), static_cast<int>(replacement.size())), exact);
            std::string out = "stale";
            const int replaced = replacer.Replace(text.data(), text.size(), out);
            const std::string actual = replaced ? out : text;
            EXPECT_EQ(Escaped(actual), Escaped(expected.Str()))
                << "Replace(" << Describe(text, pattern, replacement, exact) << ")";
            if (!replaced) {
                EXPECT_EQ(out, "stale") << Describe(text, pattern, replacement, exact);
            }
            failures += actual != expected.Str();
        }
    }
}

TEST(StrReplaceRepeatedReference, GeneratedInputs) {
    std::mt19937 random(19950824);
    int failures = 0, compared = 0, joined = 0;
    for (int n = 0; n < 40000 && failures < 20; ++n) {
        // Replacements made of pieces of the pattern join with their neighbours into new
        // occurrences; some of them are longer than the pattern and never end.
        const std::string pattern = Draw(random, 1 + n % 3);
        const std::string text = DrawAround(random, pattern, 8);
        const std::string replacement = DrawAround(random, pattern, 2);
        const int exact = (n / 2) % 2;
        CString expected;
        if (!ReferenceReplaceRepeated(text.c_str(), pattern.c_str(), replacement.c_str(), exact,
                                      200, &expected)) {
            continue; // would replace for ever: the caller's limit, not a result
        }
        ++compared;
        // Cases where a replacement joined into a new occurrence, which a single pass
        // of StrReplace leaves alone.
        joined +=
            expected != ReferenceReplace(text.c_str(), pattern.c_str(), replacement.c_str(), exact);
        const CString actual =
            StrReplaceRepeated(text.c_str(), pattern.c_str(), replacement.c_str(), exact);
        EXPECT_EQ(Escaped(actual), Escaped(expected))
            << "StrReplaceRepeated(" << Describe(text, pattern, replacement, exact) << ")";
        failures += actual != expected;
    }
    // The comparison means something only when most inputs ran and many joined.
    EXPECT_GT(compared, 30000);
    EXPECT_GT(joined, 2000);
}

} // namespace
