#include "setup/install/unique_name.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"

#include <windows.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kCandidates = 100;

// A generator of 0 to 32767 of its own, so that seeding it touches no other user of
// the runtime's generator.
class NameGenerator {
  public:
    explicit NameGenerator(unsigned seed) : m_state(seed) {}
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

  private:
    unsigned m_state;
};

} // namespace

CString MakeUniqueName(CString directory) {
    NameGenerator generator(static_cast<unsigned>(std::time(nullptr)));
    for (int tried = 0; tried < kCandidates; ++tried) {
        char name[8];
        std::snprintf(name, sizeof name, "%05d", generator.Next());
        const CString candidate = JoinPath(directory, name);
        // Free only when nothing has the name: a directory of that name makes the file
        // that is to be created there fail as surely as a file does.
        if (GetFileAttributesA(candidate) == INVALID_FILE_ATTRIBUTES) {
            return candidate;
        }
    }
    return CString();
}

CString MakeTempFileName() {
    return MakeUniqueName(GetTempDir());
}
