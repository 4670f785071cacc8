#include "setup/text/whole_line_reader.h"

#include "setup/text/message_pump.h"

#include <cstring>
#include <string>

namespace {
constexpr size_t kBufferSize = 64 * 1024;
} // namespace

WholeLineReader::WholeLineReader(const CString& path)
    : m_file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (IsOpen()) {
        m_buffer.resize(kBufferSize);
    }
}

bool WholeLineReader::Fill() {
    DWORD read = 0;
    if (!ReadFile(m_file.Get(), m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &read,
                  nullptr)) {
        m_error = GetLastError();
        if (m_error == ERROR_SUCCESS) {
            m_error = ERROR_READ_FAULT; // a failure must never read as the end
        }
        return false;
    }
    m_next = 0;
    m_end = read;
    return read > 0;
}

bool WholeLineReader::ReadLine(CString& line) {
    if (!IsOpen() || m_done) {
        return false;
    }
    PumpMessages();
    std::string text;
    for (;;) {
        if (m_next == m_end && !Fill()) {
            m_done = true;
            if (Failed()) {
                return false;
            }
            break; // the end of the file: what is left is the last line
        }
        const char* start = m_buffer.data() + m_next;
        const size_t available = m_end - m_next;
        const void* lf = std::memchr(start, '\n', available);
        if (!lf) {
            text.append(start, available);
            m_next = m_end;
            continue;
        }
        const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
        text.append(start, length);
        m_next += length + 1;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        break;
    }
    line = CString(text.data(), static_cast<int>(text.size()));
    return true;
}
