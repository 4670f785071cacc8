#include "app/odbc_sequence.h"

#include "app/odbc_installer.h"
#include "app/resource.h"
#include "app/wait_dialog.h"
#include "framework/cstring_array.h"
#include "framework/win_app.h"
#include "setup/ini/ini_reader.h"
#include "setup/install/file_install.h"
#include "setup/install/file_version.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"

#include <utility>
#include <vector>

namespace {

// Room the ODBC installer is given for the directories it reports (not used).
constexpr WORD kPathBufferSize = 260;

// Appends every non-empty line of a list file to list, in order, untrimmed; a line of
// more than 1022 characters comes as several entries (the list files' format). A file
// that cannot be opened adds nothing. The sequence dispatches no messages of its own,
// so the reader does not pump.
void ReadListFile(const CString& path, CStringArray& list) {
    LineReader reader(path, LineReader::NoPump);
    CString line;
    while (reader.ReadLine(line)) {
        if (!line.IsEmpty()) {
            list.Add(std::move(line)); // the line's one copy is the list's entry
        }
    }
}

// The keyword form of a driver: description, attribute text and an empty string, each
// zero-terminated. The buffer is sized to the entry, so that no description or
// attribute is cut short (a fixed buffer would register a wrong driver).
std::vector<char> DriverKeywords(const CString& description, const CString& attributes) {
    std::vector<char> keywords;
    keywords.reserve(static_cast<size_t>(description.GetLength() + attributes.GetLength()) + 3);
    keywords.insert(keywords.end(), description.Str().begin(), description.Str().end());
    keywords.push_back('\0');
    keywords.insert(keywords.end(), attributes.Str().begin(), attributes.Str().end());
    keywords.push_back('\0');
    keywords.push_back('\0');
    return keywords;
}

void ShowDriverFailure(const CString& description) {
    CString text;
    text.LoadString(IDS_DRIVER_FAILED);
    AfxMessageBox(text + description, MB_OK | MB_ICONSTOP);
}

} // namespace

void RunOdbcConfiguration(const CommandFields& fields) {
    int restartFlag = 0; // InstallFile raises it; the run never reads it
    CStringArray files;
    CStringArray drivers;
    ReadListFile(JoinPath(GetModuleDir(), "ODBCFile.dat"), files);
    ReadListFile(JoinPath(GetModuleDir(), "ODBCSrce.dat"), drivers);

    const CString installType = ReadIniValue(fields.iniPath, "", "InstallType");
    // The installer writes the word without the second I; only that spelling counts.
    if (StrContains(installType, "ADMINSTRATIVE", 0) == 1) {
        for (int i = 0; i < files.GetSize(); ++i) {
            InstallFile(JoinPath(fields.sourceDir, files[i]), JoinPath(fields.adminDir, files[i]),
                        INSTALL_ALWAYS, &restartFlag);
        }
        return;
    }

    CWaitDialog wait;
    wait.Create(IDD_WAIT, nullptr);
    wait.CenterWindow();
    wait.ShowWindow(StrContains(fields.options, "/SILENT", 0) == 1 ? SW_HIDE : SW_SHOW);
    wait.UpdateWindow();

    // Also makes the system directory current: relative source paths resolve there.
    const CString systemDir = GetSystemDir();
    for (int i = 0; i < files.GetSize(); ++i) {
        InstallFile(JoinPath(fields.sourceDir, files[i]), JoinPath(systemDir, files[i]),
                    INSTALL_BY_VERSION, &restartFlag);
    }

    char path[kPathBufferSize];
    WORD pathLength = 0;
    if (!OdbcInstallDriverManager(path, kPathBufferSize, &pathLength)) {
        AfxMessageBox(IDS_DRIVER_MANAGER_FAILED, MB_OK | MB_ICONSTOP);
    }

    const CString infPath = JoinPath(systemDir, "ODBC.INF");
    const CString systemVersion = GetFileVersionString(JoinPath(systemDir, "Odbc32.dll"));
    const CString sourceVersion = GetFileVersionString(JoinPath(fields.sourceDir, "odbc32.dll"));

    // Version texts are compared as text, by character code, not as numbers.
    const bool keywordForm = sourceVersion >= systemVersion || systemVersion > CString("2.9.99");
    for (int i = 0; i < drivers.GetSize(); ++i) {
        const CString description = StrBefore(drivers[i], "|");
        BOOL installed;
        if (keywordForm) {
            const std::vector<char> keywords =
                DriverKeywords(description, StrAfter(drivers[i], "|"));
            installed =
                OdbcInstallDriver(nullptr, keywords.data(), path, kPathBufferSize, &pathLength);
        } else {
            installed = OdbcInstallDriver(infPath, description, path, kPathBufferSize, &pathLength);
        }
        if (!installed) {
            ShowDriverFailure(description);
            break;
        }
    }

    wait.DestroyWindow();
}
