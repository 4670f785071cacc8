// Prints how the time of StrReplace, StrReplaceRepeated and StrArrayRemoveDuplicates
// grows with their input: per MB of text with hundreds of thousands of occurrences per
// MB, and per entry of lists of 10,000 and 100,000 entries. Linear work gives the same
// figure at both sizes. For contrast, the plain forms (recursion per occurrence, a new
// search from the start after every replacement, comparing each entry with every kept
// one) are timed on inputs small enough for them to finish.
//
// Run: WINEPREFIX=<prefix> tools/wine-run build/bench/text/text_bench.exe
#include "bench/common/bench_clock.h"
#include "setup/text/str_helpers.h"
#include "setup/text/str_lists.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Best of a few runs, in seconds: the least disturbed by the rest of the machine.
double Best(int runs, const std::function<void()>& work) {
    return bench::Best(bench::TimeRuns(runs, [&](int) { work(); }));
}

// Blocks of "ab//cd////": 3 occurrences of "//" for StrReplace, 4 replacements for
// StrReplaceRepeated (a run of four slashes takes three), per 10 bytes.
CString SlashText(size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + 10 <= bytes) {
        text += "ab//cd////";
    }
    return CString(text.data(), static_cast<int>(text.size()));
}

CString Folded(CString text, int exact) {
    if (!exact) {
        text.MakeUpper();
    }
    return text;
}

CString RecursiveReplace(const CString& text, const CString& pattern, const CString& replacement,
                         int exact) {
    const int pos = pattern.IsEmpty() ? -1 : Folded(text, exact).Find(Folded(pattern, exact));
    if (pos < 0) {
        return text;
    }
    return text.Left(pos) + replacement +
           RecursiveReplace(text.Mid(pos + pattern.GetLength()), pattern, replacement, exact);
}

CString RescanningReplace(CString text, const CString& pattern, const CString& replacement,
                          int exact) {
    for (int pos; (pos = Folded(text, exact).Find(Folded(pattern, exact))) >= 0;) {
        text = text.Left(pos) + replacement + text.Mid(pos + pattern.GetLength());
    }
    return text;
}

void QuadraticRemoveDuplicates(CStringArray* list) {
    CStringArray kept;
    for (int i = 0; i < list->GetSize(); ++i) {
        bool seen = false;
        for (int k = 0; k < kept.GetSize() && !seen; ++k) {
            seen = kept[k] == list->GetAt(i);
        }
        if (!seen) {
            kept.Add(list->GetAt(i));
        }
    }
    StrArrayCopy(list, &kept);
}

// Entries like system file paths, every one of them twice (the second half repeats the
// first in another order).
CStringArray PathList(int entries) {
    CStringArray list;
    const int distinct = entries / 2;
    for (int i = 0; i < entries; ++i) {
        const int n = i < distinct ? i : (i * 7919) % distinct;
        CString entry;
        entry.Format("C:\\WINDOWS\\SYSTEM\\FILE%06d.DLL", n);
        list.Add(entry);
    }
    return list;
}

void ReplaceRow(const char* name, size_t bytes, int exact,
                const std::function<CString(const CString&)>& replace, size_t expectedLength,
                int runs) {
    const CString text = SlashText(bytes);
    CString result;
    const double seconds = Best(runs, [&] { result = replace(text); });
    const double mb = static_cast<double>(text.GetLength()) / (1024.0 * 1024.0);
    std::printf("  %-30s %8.2f MB  exact %d  %10.1f ms  %10.2f ms/MB%s\n", name, mb, exact,
                seconds * 1e3, seconds * 1e3 / mb,
                static_cast<size_t>(result.GetLength()) == expectedLength ? "" : "  WRONG RESULT");
}

void DuplicatesRow(const char* name, int entries, const std::function<void(CStringArray*)>& remove,
                   int runs) {
    const CStringArray original = PathList(entries);
    int kept = 0;
    const double seconds = Best(runs, [&] {
        CStringArray list = original;
        remove(&list);
        kept = list.GetSize();
    });
    std::printf("  %-30s %8d entries  %10.1f ms  %10.3f us/entry%s\n", name, entries, seconds * 1e3,
                seconds * 1e6 / entries, kept == entries / 2 ? "" : "  WRONG RESULT");
}

} // namespace

int main() {
    std::printf("ANSI code page %u\n\n", GetACP());
    const size_t MB = 1024 * 1024;
    const auto blocks = [](size_t bytes) { return bytes / 10; };

    std::printf("StrReplace \"//\" -> \"/\" (3 occurrences per 10 bytes)\n");
    for (int exact : {1, 0}) {
        for (size_t bytes : {1 * MB, 10 * MB}) {
            ReplaceRow(
                "StrReplace", bytes, exact,
                [exact](const CString& t) { return StrReplace(t, "//", "/", exact); },
                blocks(bytes) * 7, 3);
        }
    }
    for (size_t bytes : {8 * 1024, 16 * 1024, 32 * 1024}) {
        ReplaceRow(
            "recursive definition", bytes, 1,
            [](const CString& t) { return RecursiveReplace(t, "//", "/", 1); }, blocks(bytes) * 7,
            1);
    }

    std::printf("\nStrReplaceRepeated \"//\" -> \"/\" (4 replacements per 10 bytes)\n");
    for (int exact : {1, 0}) {
        for (size_t bytes : {1 * MB, 10 * MB}) {
            ReplaceRow(
                "StrReplaceRepeated", bytes, exact,
                [exact](const CString& t) { return StrReplaceRepeated(t, "//", "/", exact); },
                blocks(bytes) * 6, 3);
        }
    }
    for (size_t bytes : {8 * 1024, 16 * 1024, 32 * 1024}) {
        ReplaceRow(
            "search from the start", bytes, 1,
            [](const CString& t) { return RescanningReplace(t, "//", "/", 1); }, blocks(bytes) * 6,
            1);
    }

    std::printf("\nStrArrayRemoveDuplicates (every entry twice)\n");
    for (int entries : {10000, 100000}) {
        DuplicatesRow("StrArrayRemoveDuplicates", entries, StrArrayRemoveDuplicates, 3);
    }
    for (int entries : {1000, 10000}) {
        DuplicatesRow("compare with every kept one", entries, QuadraticRemoveDuplicates, 1);
    }
    return 0;
}
