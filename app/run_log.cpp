// The run's log: one escaped, tab-separated line per event, written at once.
#include "app/run_log.h"

#include <cstring>

std::string EncodeLogText(const char* bytes, size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F || c == '%' || c == ';') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

LogDetail& LogDetail::Add(const char* name, const CString& value) {
    return AddBytes(name, value, static_cast<size_t>(value.GetLength()));
}

LogDetail& LogDetail::AddBytes(const char* name, const char* bytes, size_t length) {
    if (!m_text.empty()) {
        m_text += "; ";
    }
    m_text += EncodeLogText(name, std::strlen(name));
    m_text += '=';
    m_text += EncodeLogText(bytes, length);
    return *this;
}

LogDetail& LogDetail::Append(const LogDetail& more) {
    if (!m_text.empty() && !more.m_text.empty()) {
        m_text += "; ";
    }
    m_text += more.m_text;
    return *this;
}

bool RunLog::Open(const CString& path) {
    // A read-only file is not to be replaced. Windows refuses to open one for writing;
    // Wine does not, so the attribute is asked first.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        m_file.Close();
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Others may read it while the run goes on; no one may write to it meanwhile.
    m_file.Reset(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_file.IsValid();
}

bool RunLog::Adopt(HANDLE file) {
    m_file.Close();
    // A handle value that names anything but a file is not the log: it is left alone.
    if (!file || file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    m_file.Reset(file);
    return true;
}

void RunLog::Write(const char* kind, const CString& subject, const char* outcome,
                   const LogDetail& detail) {
    if (!m_file.IsValid()) {
        return;
    }
    std::string line = EncodeLogText(kind, std::strlen(kind));
    line += '\t';
    line += EncodeLogText(subject, static_cast<size_t>(subject.GetLength()));
    line += '\t';
    line += EncodeLogText(outcome, std::strlen(outcome));
    line += '\t';
    line += LogDetail(m_mark).Append(detail).Text();
    line += "\r\n";
    // No buffer of the program's own: once WriteFile returns, the line survives the end
    // of the process, however it ends.
    DWORD written = 0;
    if (!WriteFile(m_file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
        m_file.Close();
    }
}
