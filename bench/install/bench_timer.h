// Wall-clock timing for the benchmarks.
#pragma once

#include <string>

// Seconds since an arbitrary start, from the performance counter.
double Now();
// A scratch directory under the temporary directory (or under base when given),
// removed with what it holds when the object goes.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& base = std::string());
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};
