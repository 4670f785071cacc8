#include "setup/text/whole_line_reader.h"

#include "setup/text/message_pump.h"

#include <cstring>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// How to open for each access: a rewrite keeps other writers out until it is done.
DWORD DesiredAccess(WholeLineReader::Access access) {
    return access == WholeLineReader::ForRewrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
}

DWORD ShareMode(WholeLineReader::Access access) {
    return access == WholeLineReader::ForRewrite ? FILE_SHARE_READ
                                                 : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

} // namespace

WholeLineReader::WholeLineReader(const CString& path, Access access)
    : m_file(CreateFileA(path, DesiredAccess(access), ShareMode(access), nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (IsOpen()) {
        m_buffer.resize(kBufferSize);
    }
}

bool WholeLineReader::ReadMore() {
    // The line begun moves to the front, so that it stays in one piece of the buffer;
    // a buffer that it fills grows.
    if (m_next > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_next, m_end - m_next);
        m_end -= m_next;
        m_next = 0;
    }
    if (m_end == m_buffer.size()) {
        if (m_buffer.size() > m_buffer.max_size() / 2) {
            throw std::bad_alloc(); // as any other line that does not fit
        }
        m_buffer.resize(m_buffer.size() * 2);
    }
    const size_t room = m_buffer.size() - m_end;
    const DWORD chunk = room > 0x10000000 ? 0x10000000 : static_cast<DWORD>(room);
    DWORD read = 0;
    if (!ReadFile(m_file.Get(), m_buffer.data() + m_end, chunk, &read, nullptr)) {
        m_error = GetLastError();
        if (m_error == ERROR_SUCCESS) {
            m_error = ERROR_READ_FAULT; // a failure must never read as the end
        }
        return false;
    }
    m_end += read;
    return read > 0;
}

bool WholeLineReader::ReadLineBytes(const char** bytes, size_t* length) {
    if (!IsOpen() || m_done) {
        return false;
    }
    PumpMessages();
    size_t searched = m_next; // the bytes from m_next to here hold no line end
    for (;;) {
        const char* from = m_buffer.data() + searched;
        if (const void* lf = std::memchr(from, '\n', m_end - searched)) {
            const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - m_buffer.data());
            *bytes = m_buffer.data() + m_next;
            *length = end - m_next;
            if (*length > 0 && m_buffer[end - 1] == '\r') {
                --*length;
            }
            m_next = end + 1;
            return true;
        }
        searched = m_end - m_next; // where it will be once the line has moved up
        if (!ReadMore()) {
            m_done = true;
            if (Failed()) {
                return false;
            }
            // The end of the file: what is left is the last line, a lone CR included.
            *bytes = m_buffer.data() + m_next;
            *length = m_end - m_next;
            m_next = m_end;
            return true;
        }
    }
}

bool WholeLineReader::ReadLine(CString& line) {
    const char* bytes = nullptr;
    size_t length = 0;
    if (!ReadLineBytes(&bytes, &length)) {
        return false;
    }
    line.SetString(bytes, static_cast<int>(length)); // the caller's storage, reused
    return true;
}
