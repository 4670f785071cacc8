#include "setup/install/file_rewrite.h"

#include "setup/paths/directories.h"
#include "setup/paths/path_checks.h"

#include <new>

namespace {

// A read-only file takes no open for writing on Windows: the rewrite clears the
// attributes for its time and puts them back, however it ends; the last error stays.
class AttributesCleared {
  public:
    AttributesCleared(const CString& file, DWORD attributes)
        : m_file(file), m_attributes(attributes) {
        SetFileAttributesA(m_file, FILE_ATTRIBUTE_NORMAL);
    }
    ~AttributesCleared() {
        const DWORD error = GetLastError();
        SetFileAttributesA(m_file, m_attributes);
        SetLastError(error);
    }
    AttributesCleared(const AttributesCleared&) = delete;
    AttributesCleared& operator=(const AttributesCleared&) = delete;

  private:
    CString m_file;
    DWORD m_attributes;
};

int Rewrite(const CString& file, DWORD attributes,
            const std::function<void(WholeLineReader&, ExclusiveTempFile&)>& copy) {
    ExclusiveTempFile temporary(GetTempDir());
    if (!temporary.IsOpen()) {
        return 0;
    }
    const AttributesCleared cleared(file, attributes);
    // Held against other writers from the first read to the copy back: a line that
    // another process appended meanwhile would be lost by the copy back. A writer that
    // comes later cannot open the file meanwhile; one that is there keeps the rewrite
    // from starting.
    WholeLineReader reader(file, WholeLineReader::ForRewrite);
    if (!reader.IsOpen()) {
        return 0;
    }
    if (GetFileType(reader.Handle()) != FILE_TYPE_DISK) {
        SetLastError(ERROR_NOT_SUPPORTED); // a device or a pipe: nothing to rewrite
        return 0;
    }
    copy(reader, temporary);
    if (reader.Failed()) {
        SetLastError(reader.Error());
        return 0;
    }
    // The file takes the bytes through its own handle, not by a rename. The temporary
    // file is on the disk before a byte of the file is overwritten: should the machine
    // stop during the copy back, one whole copy of the text survives.
    if (!temporary.Close(ExclusiveTempFile::OnDisk)) {
        return 0; // a partial copy never goes over the file
    }
    return temporary.CopyOver(reader.Handle()) ? 1 : 0; // the temporary file goes with it
}

} // namespace

int RewriteFileLines(const CString& file,
                     const std::function<void(WholeLineReader&, ExclusiveTempFile&)>& copy) {
    try {
        if (NamesDevice(file)) {
            SetLastError(ERROR_NOT_SUPPORTED); // never opened: a read of COM1 can block
            return 0;
        }
        const DWORD attributes = GetFileAttributesA(file);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return 0;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        return Rewrite(file, attributes, copy);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0; // the temporary file went with the unwinding
    }
}
