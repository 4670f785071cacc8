#include "setup/paths/path_text.h"

#include "setup/text/str_helpers.h"

#include <windows.h>

#include <cstring>

namespace {

// A drive letter as the file system knows it: ASCII only, whatever the code page.
bool IsDriveLetter(const CString& text) {
    if (text.GetLength() != 1) {
        return false;
    }
    const char c = text[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "\\" field 3 "\" field 4 of a path taken as a network path.
CString NetworkRoot(const CString& path) {
    return "\\\\" + StrField(path, "\\", 3) + "\\" + StrField(path, "\\", 4);
}

} // namespace

void NormalizePath(CString& path) {
    // Blank input counts as a network path too, so that "\\" keeps one backslash.
    const CString trimmed = StrTrim(path);
    const bool network = trimmed.IsEmpty() || trimmed.Left(2) == "\\\\";
    path = StrReplaceRepeated(path, "\\\\", "\\", kMatchCase);
    if (network) {
        path = "\\" + path;
    }
    path = StrStripTrailing(path, "\\");
    // A bare colon (C:, C:dir) gets its backslash; a path that already has a
    // colon-backslash anywhere is left alone.
    if (path.Find(':') >= 0 && path.Find(":\\") < 0) {
        path = StrReplace(path, ":", ":\\", kMatchCase);
    }
}

CString JoinPath(CString directory, CString name) {
    CString result =
        directory.IsEmpty() ? StrTrim(name) : StrTrim(directory) + "\\" + StrTrim(name);
    NormalizePath(result);
    return result;
}

CString GetDirectoryPart(CString path) {
    const int last = path.ReverseFind('\\');
    return last < 0 ? CString() : path.Left(last);
}

CString GetFileNamePart(CString path) {
    const int last = path.ReverseFind('\\');
    return last < 0 ? path : path.Mid(last + 1);
}

CString GetDrivePart(CString path) {
    path = StrTrim(path);
    if (path.Find(':') < 0) {
        return CString();
    }
    const CString letter = StrBefore(path, ":");
    return IsDriveLetter(letter) ? letter + ":" : CString();
}

CString GetRootPart(CString path, int withColon) {
    path = StrTrim(path);
    if (path.Find(':') < 0) {
        return NetworkRoot(path);
    }
    const CString letter = StrBefore(path, ":");
    if (!IsDriveLetter(letter)) {
        return CString();
    }
    return withColon ? letter + ":" : letter;
}

CString GetPathBelowRoot(CString path) {
    path = StrTrim(path);
    CString prefix;
    if (path.Find(':') < 0) {
        prefix = NetworkRoot(path) + "\\";
    } else if (path.Find(":\\") >= 0) {
        prefix = StrBefore(path, ":\\") + ":\\";
    } else {
        // No root in the text: a prefix that cannot occur leaves the path as it is.
        prefix = path + ":\\";
    }
    return StrReplace(path, prefix, "", kMatchCase);
}

int IsFullyQualifiedPath(CString path) {
    const int length = path.GetLength();
    if (length >= 3 && IsDriveLetter(path.Left(1)) && path[1] == ':' && path[2] == '\\') {
        return 1;
    }
    return length >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\' ? 1 : 0;
}

int IsDriveOrSharePath(CString path) {
    if (!IsFullyQualifiedPath(path)) {
        return 0;
    }
    const bool deviceOrVerbatim = path.Left(2) == "\\\\" && (path[2] == '.' || path[2] == '?') &&
                                  (path.GetLength() == 3 || path[3] == '\\');
    return deviceOrVerbatim ? 0 : 1;
}

CString AbbreviatePath(CString path, int width) {
    if (path.GetLength() < width) {
        return path;
    }
    return GetDirectoryPart(path.Left(width)) + "\\...\\" + GetFileNamePart(path);
}

namespace {

// Whether fits holds for every component after the first backslash. The first component
// (the drive, or the text before the first backslash) is not checked; an empty one
// (doubled or trailing backslashes) is. Splits only at backslashes that are characters
// of their own, never at the trail byte of a double-byte character.
template <typename Fits> int EveryComponentAfterFirst(const CString& path, Fits fits) {
    int start = path.Find('\\');
    if (start < 0) {
        return 1;
    }
    for (++start;;) {
        const int end = path.Find('\\', start);
        const int stop = end < 0 ? path.GetLength() : end;
        if (!fits(path.Mid(start, stop - start))) {
            return 0;
        }
        if (end < 0) {
            return 1;
        }
        start = end + 1;
    }
}

bool FitsLengths(const CString& component) {
    const int length = component.GetLength();
    if (length <= 8) {
        return true;
    }
    const int period = component.Find('.');
    return length <= 12 && period >= 0 && length - period - 1 <= 3;
}

bool IsDosName(const CString& component) {
    const int length = component.GetLength();
    if (length == 0) {
        return true;
    }
    int period = -1;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(component[i]);
        if (IsDBCSLeadByte(c) && i + 1 < length) {
            ++i; // a double-byte character: its trail byte may look like anything
            continue;
        }
        if (c == '.') {
            if (period >= 0) {
                return false;
            }
            period = i;
        } else if (c <= ' ' || std::strchr("\"*+,/:;<=>?[]|", c)) {
            return false;
        }
    }
    const int base = period < 0 ? length : period;
    const int extension = period < 0 ? 0 : length - period - 1;
    return base >= 1 && base <= 8 && extension <= 3;
}

} // namespace

int Is8Dot3Path(CString path) {
    return EveryComponentAfterFirst(path, FitsLengths);
}

int IsDosPath(CString path) {
    return EveryComponentAfterFirst(path, IsDosName);
}
