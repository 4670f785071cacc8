#include "setup/install/temp_file.h"

#include "setup/install/unique_name.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"

namespace {
// A name that MakeUniqueName found free can be taken before it is created; another
// draw is tried then, a bounded number of times.
constexpr int kAttempts = 100;
constexpr size_t kBufferSize = 64 * 1024;
} // namespace

ExclusiveTempFile::ExclusiveTempFile(const CString& directory) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const CString name = MakeUniqueName(directory);
        if (name.IsEmpty()) {
            return;
        }
        CreateDirectoryPath(GetDirectoryPart(name));
        m_handle.Reset(CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (m_handle.IsValid()) {
            m_path = name;
            m_buffer.reserve(kBufferSize);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return;
        }
    }
}

ExclusiveTempFile::~ExclusiveTempFile() {
    Close();
    if (!m_path.IsEmpty()) {
        DeleteFileA(m_path);
    }
}

void ExclusiveTempFile::Write(const char* bytes, size_t count) {
    // Rewrites write a line at a time: a system call per line would cost more than the
    // rest of the rewrite, so lines are gathered into blocks.
    if (m_buffer.size() + count > kBufferSize) {
        Flush();
    }
    if (count >= kBufferSize) {
        WriteThrough(bytes, count);
    } else if (!m_failed) {
        m_buffer.append(bytes, count);
    }
}

void ExclusiveTempFile::Flush() {
    WriteThrough(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void ExclusiveTempFile::WriteThrough(const char* bytes, size_t count) {
    while (!m_failed && count > 0) {
        if (!m_handle.IsValid()) {
            m_failed = true;
            return;
        }
        const DWORD chunk = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(m_handle.Get(), bytes, chunk, &written, nullptr) || written == 0) {
            m_failed = true;
            return;
        }
        bytes += written;
        count -= written;
    }
}

void ExclusiveTempFile::WriteLine(const CString& line) {
    Write(line, static_cast<size_t>(line.GetLength()));
    Write("\r\n", 2);
}

bool ExclusiveTempFile::CopyOver(HANDLE target) {
    const ScopedFileHandle in(CreateFileA(m_path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size = {};
    LARGE_INTEGER targetSize = {};
    if (!in.IsValid() || !GetFileSizeEx(in.Get(), &size) || !GetFileSizeEx(target, &targetSize)) {
        return false;
    }
    if (size.QuadPart > targetSize.QuadPart &&
        (!SetFilePointerEx(target, size, nullptr, FILE_BEGIN) || !SetEndOfFile(target))) {
        return false;
    }
    const LARGE_INTEGER start = {};
    if (!SetFilePointerEx(target, start, nullptr, FILE_BEGIN)) {
        return false;
    }
    m_buffer.resize(kBufferSize); // the write buffer, empty since Close()
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(in.Get(), &m_buffer[0], static_cast<DWORD>(m_buffer.size()), &read,
                      nullptr)) {
            return false;
        }
        if (read == 0) {
            break;
        }
        DWORD written = 0;
        if (!WriteFile(target, m_buffer.data(), read, &written, nullptr)) {
            return false;
        }
        if (written != read) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
    }
    m_buffer.clear();
    return SetFilePointerEx(target, size, nullptr, FILE_BEGIN) && SetEndOfFile(target);
}

bool ExclusiveTempFile::Close(Sync sync) {
    if (!m_handle.IsValid()) {
        return false;
    }
    Flush();
    // On disk before it replaces anything, so that a stop right after cannot leave a
    // half-written file in place.
    if (sync == OnDisk && !FlushFileBuffers(m_handle.Get())) {
        m_failed = true;
    }
    if (!m_handle.Close()) {
        m_failed = true;
    }
    return !m_failed;
}
