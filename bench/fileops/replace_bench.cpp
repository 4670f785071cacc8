// ReplaceTextInFile on a text file of 1 MB and of 10 MB against the straightforward way
// (read the whole file, replace every occurrence, write the whole file back), in the same
// run: time per MB, the ratio, and the cost per MB at both sizes, which must stay the same
// when the rewrite grows linearly. CopyIniSections, which reads its lines the same way,
// copies the file's one section whole against the same peer. The pump step that the rewrite takes
// before every line is counted and timed apart (the INI benchmark's counting PumpMessages stands in
// for the library's), and the rewrite runs again with the step only counted. Prints its figures;
// run it under Wine by hand:
//   replace_bench [directory]
#include "bench/common/bench_clock.h"
#include "bench/ini/counting_pump.h"
#include "setup/install/file_text.h"
#include "setup/install/ini_section_copy.h"
#include "base/scoped_handle.h"
#include "tests/harness/test_support.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 3;
const char* const kFind = "OLDPATH";
const char* const kReplacement = "NEWPATH"; // as long: every run sees the same file size

// One section of lines of about 100 characters, every fourth holding the text to find
// once.
std::string MakeText(size_t bytes) {
    std::string text = "[Files]\r\n";
    text.reserve(bytes + 128);
    for (unsigned line = 0; text.size() < bytes; ++line) {
        char buffer[160];
        std::snprintf(
            buffer, sizeof buffer,
            "Entry%06u=C:\\Program Files\\Setup\\%s\\component%06u\\data file %06u.dat%s\r\n", line,
            line % 4 == 0 ? kFind : "samepath", line, line, "  ; kept as it is");
        text += buffer;
    }
    return text;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    ScopedStdioFile out(std::fopen(path.c_str(), "wb"));
    return out.IsValid() && std::fwrite(bytes.data(), 1, bytes.size(), out.Get()) == bytes.size() &&
           std::fflush(out.Get()) == 0;
}

bool ReadAll(const std::string& path, std::string& bytes) {
    ScopedStdioFile in(std::fopen(path.c_str(), "rb"));
    if (!in.IsValid()) {
        return false;
    }
    bytes.clear();
    std::vector<char> block(1 << 16);
    size_t count;
    while ((count = std::fread(block.data(), 1, block.size(), in.Get())) > 0) {
        bytes.append(block.data(), count);
    }
    return !std::ferror(in.Get());
}

// Every occurrence of kFind in text replaced.
std::string ReplacedText(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    const std::string find = kFind;
    size_t from = 0;
    for (size_t at; (at = text.find(find, from)) != std::string::npos; from = at + find.size()) {
        result.append(text, from, at - from);
        result += kReplacement;
    }
    result.append(text, from, std::string::npos);
    return result;
}

// The straightforward rewrite: the whole file in memory, every occurrence replaced.
bool ReplaceAllInMemory(const std::string& path) {
    std::string text;
    return ReadAll(path, text) && WriteAll(path, ReplacedText(text));
}

bool WriteHandle(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// The floor of a rewrite that keeps a whole copy on the disk before it overwrites the
// file: the replaced text in memory, written to a temporary file that is flushed to the
// disk, then written over the file and the temporary file deleted.
bool ReplaceThroughFlushedCopy(const std::string& path) {
    std::string text;
    if (!ReadAll(path, text)) {
        return false;
    }
    const std::string result = ReplacedText(text);
    const std::string temporary = path + ".tmp";
    {
        ScopedFileHandle copy(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!copy.IsValid() || !WriteHandle(copy.Get(), result) || !FlushFileBuffers(copy.Get())) {
            return false;
        }
    }
    ScopedFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool written =
        file.IsValid() && WriteHandle(file.Get(), result) && SetEndOfFile(file.Get());
    return DeleteFileA(temporary.c_str()) && written;
}

struct Timing {
    double best = 0; // seconds
    double mean = 0;
};

struct Figures {
    double megabytes = 0;
    long lines = 0;
    Timing withPump;      // real pump steps
    double pumpShare = 0; // mean seconds inside the pump steps of a run
    Timing withoutPump;   // pump steps only counted
    Timing peer;          // the straightforward rewrite
    Timing floor;         // the same through a temporary file flushed to the disk
    Timing copy;          // CopyIniSections of the one section, pump steps only counted
    bool same = false;
};

// kRuns runs of work, each on a fresh copy of text (written untimed).
template <typename Work>
Timing TimeRuns(const std::string& path, const std::string& text, Work work, bool& ok) {
    std::vector<double> seconds;
    for (int run = 0; run < kRuns; ++run) {
        if (!WriteAll(path, text)) {
            ok = false;
            return Timing{};
        }
        seconds.push_back(bench::Time([&] { ok = work() && ok; }));
    }
    return Timing{bench::Best(seconds), bench::Mean(seconds)};
}

bool Measure(const std::string& directory, size_t bytes, Figures& f) {
    const std::string text = MakeText(bytes);
    const std::string ours = directory + "\\ours.txt";
    const std::string theirs = directory + "\\theirs.txt";
    const std::string copied = directory + "\\copied.txt";
    f.megabytes = static_cast<double>(text.size()) / (1 << 20);
    bool ok = true;

    auto rewrite = [&] {
        return ReplaceTextInFile(ours.c_str(), kFind, kReplacement, kMatchCase) == 1;
    };
    counting_pump::TakeRealSteps(true);
    ok = WriteAll(ours, text) && rewrite(); // once untimed: the first steps set up the queue
    counting_pump::Reset();
    f.withPump = TimeRuns(ours, text, rewrite, ok);
    f.lines = counting_pump::Steps() / kRuns;
    f.pumpShare = counting_pump::SecondsInRealSteps() / kRuns;
    counting_pump::TakeRealSteps(false);
    f.withoutPump = TimeRuns(ours, text, rewrite, ok);
    CStringArray sections;
    sections.Add("files");
    f.copy = TimeRuns(
        theirs, text,
        [&] { return CopyIniSections(theirs.c_str(), copied.c_str(), &sections) == 1; }, ok);
    counting_pump::TakeRealSteps(true);

    f.peer = TimeRuns(
        theirs, text, [&] { return ReplaceAllInMemory(theirs); }, ok);
    f.floor = TimeRuns(
        theirs, text, [&] { return ReplaceThroughFlushedCopy(theirs); }, ok);

    // The same text, apart from the one line end that the rewrite adds at the end.
    std::string oursText;
    std::string theirsText;
    std::string copiedText;
    f.same = ok && ReadAll(ours, oursText) && ReadAll(theirs, theirsText) &&
             ReadAll(copied, copiedText) && oursText == theirsText + "\r\n" &&
             copiedText == text + "\r\n";
    return ok;
}

void PrintRow(const char* what, double best, double mean, double megabytes) {
    std::printf("    %-42s", what);
    if (best > 0) {
        std::printf(" best %7.1f ms/MB", best * 1e3 / megabytes);
    } else {
        std::printf("                  ");
    }
    std::printf("  mean %7.1f ms/MB\n", mean * 1e3 / megabytes);
}

void Print(const char* what, const Timing& t, double megabytes) {
    PrintRow(what, t.best, t.mean, megabytes);
}

} // namespace

int main(int argc, char** argv) {
    test::TempDir dir(argc > 1 ? argv[1] : "");
    const size_t sizes[] = {1u << 20, 10u << 20};
    Figures figures[2];
    bool same = true;
    for (int i = 0; i < 2; ++i) {
        if (!Measure(dir.Path(), sizes[i], figures[i])) {
            std::printf("a rewrite failed in %s\n", dir.Path().c_str());
            return 1;
        }
        same = same && figures[i].same;
    }
    std::printf("ReplaceTextInFile(\"%s\" -> \"%s\", exact) against read-all, replace, write-all\n"
                "(best of %d runs each; each run on a fresh copy of the file)\n",
                kFind, kReplacement, kRuns);
    for (const Figures& f : figures) {
        std::printf("  %.2f MB, %ld lines (pump steps per rewrite), results %s:\n", f.megabytes,
                    f.lines, f.same ? "the same" : "DIFFERENT");
        Print("ReplaceTextInFile, with the pump step", f.withPump, f.megabytes);
        PrintRow("  of which inside the pump steps", 0, f.pumpShare, f.megabytes);
        PrintRow("  of which the rewrite itself", 0, f.withPump.mean - f.pumpShare, f.megabytes);
        Print("ReplaceTextInFile, pump step only counted", f.withoutPump, f.megabytes);
        Print("read-all, replace, write-all", f.peer, f.megabytes);
        Print("the same through a flushed temporary file", f.floor, f.megabytes);
        Print("CopyIniSections, pump step only counted", f.copy, f.megabytes);
        std::printf("    ratio ReplaceTextInFile / read-all (best)            %7.1f\n",
                    f.withPump.best / f.peer.best);
        std::printf("    ratio without the pump step / read-all (best)        %7.1f\n",
                    f.withoutPump.best / f.peer.best);
        std::printf("    ratio through a flushed temporary file / read-all (best) %5.1f\n",
                    f.floor.best / f.peer.best);
        std::printf("    ratio CopyIniSections without the pump step / read-all (best) %5.1f\n",
                    f.copy.best / f.peer.best);
        std::printf("    share of the pump steps in ReplaceTextInFile (means) %7.1f %%\n",
                    100.0 * f.pumpShare / f.withPump.mean);
    }
    auto perMB = [](const Timing& t, double megabytes) { return t.best / megabytes; };
    std::printf("cost per MB (best runs), 10 MB against 1 MB (1.0 = linear):\n");
    std::printf("  ReplaceTextInFile, with the pump step          %9.2f\n",
                perMB(figures[1].withPump, figures[1].megabytes) /
                    perMB(figures[0].withPump, figures[0].megabytes));
    std::printf("  ReplaceTextInFile, pump step only counted      %9.2f\n",
                perMB(figures[1].withoutPump, figures[1].megabytes) /
                    perMB(figures[0].withoutPump, figures[0].megabytes));
    std::printf("  read-all, replace, write-all                   %9.2f\n",
                perMB(figures[1].peer, figures[1].megabytes) /
                    perMB(figures[0].peer, figures[0].megabytes));
    return same ? 0 : 1;
}
