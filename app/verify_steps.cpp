// /VERIFY: the machine checked against the setup folder, for a deployment tool's
// detection rule. Nothing is written: no file copied or scheduled, no count, no ODBC
// call but the installer's list of drivers, no window, no box. The normal branch checks
// the listed files as the versioned install would judge them (install_check.h), the
// Driver Manager, the drivers' registered files and the data sources' names; the
// administrative branch the destination's copies byte for byte. Every line says what it
// found, and the exit code what the whole comes to (verify_outcome.h).
#include "app/configuration_run.h"

#include "app/driver_preflight.h"
#include "app/dsn_list.h"
#include "app/odbc_installer.h"
#include "app/set_lists.h"
#include "app/x64_set.h"
#include "base/scoped_handle.h"
#include "setup/install/install_check.h"
#include "setup/install/install_decision.h"
#include "setup/paths/directories.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <string>
#include <vector>

namespace {

// Where the installer keeps the names of the data sources, in each scope's hive.
const char kDataSourcesKey[] = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";

VerifyOutcome Failed() {
    VerifyOutcome outcome;
    outcome.failed = true;
    return outcome;
}

VerifyOutcome NotPresent() {
    VerifyOutcome outcome;
    outcome.notPresent = true;
    return outcome;
}

// The Windows error met opening path for reading, 0 when it opens.
DWORD OpenError(const CString& path) {
    const ScopedFileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    return file.IsValid() ? 0 : GetLastError();
}

// What a file's state makes of the outcome.
VerifyOutcome EffectOf(InstalledFileState state) {
    VerifyOutcome effect;
    effect.failed = state == INSTALLED_UNKNOWN;
    effect.restartPending = state == INSTALLED_WAITING;
    effect.notPresent = !effect.failed && !effect.restartPending && state != INSTALLED_PRESENT;
    return effect;
}

// The attribute text of a registered driver's files, as the keyword form names them, so
// that the registered values are read by the rule that placed them (DriverFiles).
CString RegisteredAttributes(const CString& driver, const CString& setup) {
    std::string text = "Driver=" + driver.Str();
    text.push_back('\0');
    if (!setup.IsEmpty()) {
        text += "Setup=" + setup.Str();
        text.push_back('\0');
    }
    text.push_back('\0');
    return CString(text.data(), static_cast<int>(text.size()));
}

// Whether name stands among the data sources of root's hive, in this program's view.
bool DataSourceNamed(HKEY root, const CString& name) {
    ScopedRegKey key;
    return RegOpenKeyExA(root, kDataSourcesKey, 0, KEY_QUERY_VALUE, key.Receive()) ==
               ERROR_SUCCESS &&
           RegQueryValueExA(key.Get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

} // namespace

CString VerifiedSystemDir() {
    const CString system = QuerySystemDir();
    SetCurrentDirectoryA(system); // relative source paths resolve there, as in an install
    return system;
}

DWORD ConfigurationRun::RunVerify(bool administrative, const CString& tooLarge,
                                  const CStringArray& files, const CStringArray& drivers) {
    if (!tooLarge.IsEmpty()) {
        FailList(tooLarge);
        m_verified.failed = true;
    } else if (!VerifyListsOpen(administrative)) {
        // Nothing to check against: the list's line says why.
    } else if (administrative) {
        VerifyCopies(files);
        if (StartsX64Set(m_options)) {
            VerifyX64Copies();
        }
    } else {
        VerifyInstalledFiles(files);
        VerifyDrivers(drivers);
        VerifyDataSources();
        if (StartsX64Set(m_options)) {
            // Its program checks its set the same way and answers as a check does.
            m_verified.Add(VerifyOutcomeOfSetExitCode(RunX64Set()));
        }
    }
    m_end.Disarm(); // this end is written here: its exit code is the check's
    if (m_role.child) {
        return VerifyExitCode(m_verified, EXIT_CODE_RESTART); // the parent maps a restart
    }
    const DWORD code = VerifyExitCode(m_verified, m_options.restartExitCode);
    m_log.Write("end", "tamrock", VerifyOutcomeText(m_verified),
                LogDetail().Add("exit-code", CountText(code)));
    return code;
}

bool ConfigurationRun::VerifyListsOpen(bool administrative) {
    // An administrative install reads no driver list.
    std::vector<const char*> names = {kFileListName};
    if (!administrative) {
        names.push_back(kDriverListName);
    }
    for (const char* name : names) {
        const CString path = m_role.child ? JoinPath(m_role.listDir, name) : ListPath(name);
        const DWORD error = OpenError(path);
        if (error != 0) {
            Verified("list", path, "failed", LogDetail().Add("error", ErrorDetail(error)),
                     Failed());
            return false;
        }
    }
    return true;
}

void ConfigurationRun::VerifyInstalledFiles(const CStringArray& files) {
    for (int i = 0; i < files.GetSize(); ++i) {
        // The entries that the install refuses are refused here too, before any file is
        // opened: one may name a device.
        const Decision decision = DecideFile(files[i], Decision::kInstallByVersion);
        if (decision.operation == Decision::kNone) {
            Verified("file", decision.subject, "failed",
                     LogDetail(decision.detail).Append(decision.settled.detail), Failed());
            continue;
        }
        const InstalledFileCheck check = CheckInstalledFile(decision.source, decision.destination);
        const VersionedInstallDecision& install = check.decision;
        LogDetail detail(decision.detail);
        if (check.state == INSTALLED_UNKNOWN) {
            detail.Add("error", ErrorDetail(check.error));
            Verified("file", decision.subject, "failed", detail, Failed());
            continue;
        }
        detail.Add("source-version", install.source.text)
            .Add("installed-version", install.destination.text)
            .Add("reason", VersionedReasonText(install.reason));
        if (!install.waiting.empty() && !install.waiting.back().newFile.IsEmpty()) {
            detail.Add("waiting-version", install.waitingFile.text);
        }
        Verified("file", decision.subject, InstalledFileStateName(check.state), detail,
                 EffectOf(check.state));
    }
}

void ConfigurationRun::VerifyCopies(const CStringArray& files) {
    for (int i = 0; i < files.GetSize(); ++i) {
        const Decision decision = DecideFile(files[i], Decision::kCopyFile);
        LogDetail detail(decision.detail);
        if (decision.operation == Decision::kNone) {
            Verified("file", decision.subject, "failed", detail.Append(decision.settled.detail),
                     Failed());
            continue;
        }
        int same = 0;
        if (CompareFileBytes(decision.source, decision.destination, &same)) {
            Verified("file", decision.subject, same ? "present" : "different", detail,
                     same ? VerifyOutcome() : NotPresent());
        } else if (OpenError(decision.source) == 0 && !FileExists(decision.destination)) {
            Verified("file", decision.subject, "missing", detail, NotPresent());
        } else {
            Verified("file", decision.subject, "failed",
                     detail.Add("error", ErrorDetail(GetLastError())), Failed());
        }
    }
}

void ConfigurationRun::VerifyX64Copies() {
    // The administrative copy of the 64-bit set lies in the destination's x64 folder.
    const VerifyOutcome before = m_verified;
    m_verified = VerifyOutcome();
    m_log.SetMark(X64SetMark());
    CStringArray files;
    const CString list = ListPath(kFileList64);
    const DWORD error = OpenError(list);
    if (error != 0) {
        Verified("list", list, "failed", LogDetail().Add("error", ErrorDetail(error)), Failed());
    } else if (!ReadListFile(list, files)) {
        FailList(list);
        m_verified.failed = true;
    } else {
        const CString destination = m_destinationDir;
        m_sourceDir = JoinPath(m_fields.sourceDir, "x64");
        m_destinationDir = JoinPath(m_fields.adminDir, "x64");
        VerifyCopies(files);
        m_sourceDir = m_fields.sourceDir;
        m_destinationDir = destination;
    }
    m_log.SetMark(LogDetail());
    const VerifyOutcome set = m_verified;
    m_verified = before;
    Verified("set", "64-bit", VerifyOutcomeText(set), LogDetail(), set);
}

void ConfigurationRun::VerifyDrivers(const CStringArray& drivers) {
    const bool loaded = OdbcInstallerPresent();
    m_end.Enter("manager", kManagerSubject); // the installer's one call of the check
    const InstalledDrivers installed = loaded ? QueryInstalledDrivers() : InstalledDrivers();
    m_end.Enter(nullptr, CString());
    const char* unloaded = "the ODBC installer library could not be loaded";
    if (!loaded) {
        Verified("manager", kManagerSubject, "failed", LogDetail().Add("error", unloaded),
                 Failed());
    } else if (!installed.known) {
        Verified("manager", kManagerSubject, "missing",
                 LogDetail()
                     .Add("reason", "the ODBC installer could not list its drivers")
                     .Append(installed.errors),
                 NotPresent());
    } else {
        Verified("manager", kManagerSubject, "present", LogDetail(), VerifyOutcome());
    }
    for (int i = 0; i < drivers.GetSize(); ++i) {
        const CString description = StrBefore(drivers[i], "|");
        bool listed = false;
        for (const CString& name : installed.descriptions) {
            listed = listed || StrEqual(name, description, kIgnoreCase);
        }
        if (!loaded) {
            Verified("driver", description, "failed", LogDetail().Add("error", unloaded), Failed());
            continue;
        }
        if (!listed) {
            Verified("driver", description, "missing",
                     LogDetail().Add("reason", "the ODBC installer does not list it"),
                     NotPresent());
            continue;
        }
        const CString driver = ReadOdbcDriverValue(description, "Driver");
        const CString setup = ReadOdbcDriverValue(description, "Setup");
        LogDetail detail;
        detail.Add("driver", driver);
        if (!setup.IsEmpty()) {
            detail.Add("setup", setup);
        }
        if (driver.IsEmpty()) {
            Verified("driver", description, "broken",
                     detail.Add("reason", "no Driver value is registered"), NotPresent());
            continue;
        }
        const CString attributes = RegisteredAttributes(driver, setup);
        bool broken = false;
        for (const CString& file : DriverFiles(attributes, m_destinationDir)) {
            if (!broken && !FileExists(file)) {
                detail.Add("missing", file);
                broken = true;
            }
        }
        // The load check of /PREFLIGHT, on the files as they are registered.
        if (!broken && m_options.preflight) {
            broken = !PreflightDriverFiles(attributes, m_destinationDir, {}, detail);
        }
        Verified("driver", description, broken ? "broken" : "present", detail,
                 broken ? NotPresent() : VerifyOutcome());
    }
}

void ConfigurationRun::VerifyDataSources() {
    const CString path =
        m_role.child ? JoinPath(m_role.listDir, kDsnListName) : ListPath(kDsnListName);
    const DataSourceList list = ReadDataSourceList(path);
    if (list.state == DataSourceList::kUnreadable) {
        Verified("list", path, "failed", LogDetail().Add("error", ErrorDetail(list.error)),
                 Failed());
        return;
    }
    for (const DataSourceEntry& entry : list.entries) {
        LogDetail detail;
        if (!entry.refusal.IsEmpty()) {
            Verified("dsn", entry.subject, "failed", detail.Add("error", entry.refusal), Failed());
            continue;
        }
        detail.Add("scope", DsnScopeText(entry.scope)).Add("driver", entry.driver);
        const HKEY hive = entry.scope == DsnScope::kUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const bool named = DataSourceNamed(hive, entry.name);
        Verified("dsn", entry.subject, named ? "present" : "missing", detail,
                 named ? VerifyOutcome() : NotPresent());
    }
}

void ConfigurationRun::Verified(const char* kind, const CString& subject, const char* outcome,
                                const LogDetail& detail, const VerifyOutcome& effect) {
    m_log.Write(kind, subject, outcome, detail);
    m_verified.Add(effect);
}
