#include "setup/paths/path_text.h"

#include "setup/text/str_helpers.h"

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

CString AbbreviatePath(CString path, int width) {
    if (path.GetLength() < width) {
        return path;
    }
    return GetDirectoryPart(path.Left(width)) + "\\...\\" + GetFileNamePart(path);
}

int Is8Dot3Path(CString path) {
    // The first component (the drive, or the text before the first backslash) is not
    // checked; the appended backslash ends the last component.
    const int first = path.Find('\\');
    const CString rest = (first < 0 ? CString() : path.Mid(first + 1)) + "\\";
    for (int start = 0, end; (end = rest.Find('\\', start)) >= 0; start = end + 1) {
        const int length = end - start;
        if (length > 12) {
            return 0;
        }
        if (length > 8) {
            const int period = rest.Find('.', start);
            if (period < 0 || period > end || end - period - 1 > 3) {
                return 0;
            }
        }
    }
    return 1;
}
