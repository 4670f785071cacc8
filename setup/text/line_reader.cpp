#include "setup/text/line_reader.h"

#include "setup/text/message_pump.h"

#include <cstring>

namespace {

// fgets with this size reads at most kBufferSize - 1 = 1022 characters per call.
constexpr int kBufferSize = 1023;

} // namespace

LineReader::LineReader(const CString& path, Pump pump)
    : m_file(std::fopen(path, "rt")), m_pump(pump) {}

bool LineReader::ReadLine(CString& line) {
    if (!m_file.IsValid() || m_done) {
        return false;
    }
    if (m_pump == PumpBeforeEachRead) {
        PumpMessages();
    }
    // fgets does not say how many bytes it stored, and a line may hold NUL bytes. The
    // buffer is filled with a non-zero byte first: the bytes fgets did not touch are
    // never NUL, so its terminator is the last NUL in the buffer.
    char buffer[kBufferSize];
    std::memset(buffer, 1, sizeof buffer);
    if (!std::fgets(buffer, kBufferSize, m_file.Get())) {
        // End of file before any character (or a read error, which would otherwise
        // never let the end-of-file test end the caller's loop): an empty last line.
        line.Empty();
        m_done = true;
        m_endedLine = true;
        return true;
    }
    // fgets stops after the first LF, so an LF in the buffer is the piece's last byte.
    // Without one the piece filled the buffer, or it met the end of the file, once per
    // file, and the terminator is searched for.
    int length;
    if (const void* lf = std::memchr(buffer, '\n', kBufferSize - 1)) {
        length = static_cast<int>(static_cast<const char*>(lf) - buffer); // LF dropped
        m_endedLine = true; // text mode has already turned a CR LF into this LF
    } else {
        length = kBufferSize - 1;
        while (length > 0 && buffer[length] != '\0') {
            --length;
        }
        m_endedLine = false;
    }
    line.SetString(buffer, length); // the caller's storage, reused line after line
    if (std::feof(m_file.Get()) || std::ferror(m_file.Get())) {
        m_done = true;
        m_endedLine = true;
    }
    return true;
}
