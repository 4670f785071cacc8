// The steps of the ODBC registrations: the Driver Manager, then each listed driver in
// its keyword or INF form, the drivers after a failed one skipped; with /PREFLIGHT a
// driver whose files would not load is not registered (driver_preflight.h). A dry run
// forecasts each call as successful.
#include "app/configuration_run.h"

#include "app/driver_keywords.h"
#include "app/driver_preflight.h"
#include "app/odbc_installer.h"
#include "app/resource.h"
#include "setup/install/file_version.h"
#include "setup/paths/path_text.h"
#include "setup/text/str_helpers.h"

#include <string>
#include <vector>

std::vector<ConfigurationRun::UnregisteredDriver>
ConfigurationRun::RegisterDrivers(const CStringArray& drivers) {
    const CString inf = UsesKeywordForm() ? CString() : JoinPath(m_destinationDir, "ODBC.INF");
    std::vector<UnregisteredDriver> unregistered;
    bool failed = false; // the drivers after a failed one are skipped
    for (int i = 0; i < drivers.GetSize(); ++i) {
        const bool skipped = failed;
        if (Carry(DecideDriver(drivers[i], inf, failed)).effect.failed || skipped) {
            failed = true;
            unregistered.push_back({StrBefore(drivers[i], "|"), skipped});
        }
    }
    return unregistered;
}

bool ConfigurationRun::UsesKeywordForm() const {
    // A dry run has not installed a listed Driver Manager library: it takes the version
    // that the real run would have put there.
    const CString systemVersion =
        m_predictedSystemVersion.IsEmpty()
            ? GetFileVersionString(JoinPath(m_destinationDir, "Odbc32.dll"))
            : m_predictedSystemVersion;
    const CString sourceVersion = GetFileVersionString(JoinPath(m_fields.sourceDir, "odbc32.dll"));
    // Version texts are compared as text, by character code, not as numbers.
    return sourceVersion >= systemVersion || systemVersion > CString("2.9.99");
}

Decision ConfigurationRun::DecideDriverManager() const {
    Decision decision;
    decision.operation = Decision::kInstallDriverManager;
    decision.kind = "manager";
    decision.subject = kManagerSubject;
    decision.failureBox.LoadString(IDS_DRIVER_MANAGER_FAILED);
    return decision;
}

Decision ConfigurationRun::DecideDriver(const CString& entry, const CString& inf,
                                        bool earlierFailed) const {
    Decision decision;
    decision.kind = "driver";
    decision.subject = StrBefore(entry, "|");
    if (earlierFailed) {
        decision.settled.outcome = "skipped";
        decision.settled.detail.Add("reason", "an earlier driver failed");
        return decision;
    }
    decision.operation = Decision::kInstallDriver;
    decision.inf = inf;
    if (inf.IsEmpty()) {
        decision.driver = DriverKeywordList(decision.subject, StrAfter(entry, "|"));
        decision.detail.Add("form", "keyword")
            .AddBytes("keywords", decision.driver.data(), decision.driver.size());
    } else {
        const std::string& description = decision.subject.Str();
        decision.driver.assign(description.c_str(), description.c_str() + description.size() + 1);
        decision.detail.Add("form", "inf").Add("inf", inf);
    }
    decision.failureBox.LoadString(IDS_DRIVER_FAILED);
    decision.failureBox += decision.subject;
    // A driver whose files would not load is not registered: it fails as a failed
    // registration does, and a dry run forecasts that (without the box it shows).
    if (m_options.preflight &&
        !PreflightDriverFiles(DriverAttributeList(StrAfter(entry, "|")), m_destinationDir,
                              m_predictedInstalls, decision.detail, &m_importChecks)) {
        decision.operation = Decision::kNone;
        decision.settled.outcome = "failed";
        decision.settled.effect.failed = true;
        if (m_options.whatIf) {
            decision.failureBox.Empty();
        }
    }
    return decision;
}

StepResult ConfigurationRun::ApplyRegistration(const Decision& decision) {
    const BOOL registered =
        decision.operation == Decision::kInstallDriverManager
            ? OdbcInstallDriverManager(m_path, kPathBufferSize, &m_pathLength)
            : OdbcInstallDriver(decision.inf.IsEmpty() ? nullptr
                                                       : static_cast<const char*>(decision.inf),
                                decision.driver.data(), m_path, kPathBufferSize, &m_pathLength);
    StepResult result;
    result.outcome = registered ? "registered" : "failed";
    result.effect.failed = !registered;
    if (!registered) {
        AddInstallerErrors(result.detail);
    } else if (decision.operation == Decision::kInstallDriverManager) {
        result.undo.push_back(Undo(UndoRecord::kDriverManagerRegistered, decision.subject));
    } else {
        UndoRecord driver = Undo(UndoRecord::kDriverRegistered, decision.subject);
        driver.driver = decision.driver;
        driver.inf = decision.inf;
        result.undo.push_back(driver);
    }
    return result;
}

void ConfigurationRun::AddInstallerErrors(LogDetail& detail, const char* codeName,
                                          const char* messageName) const {
    // The installer is asked for its errors only when a log will show them.
    if (!m_log.IsOpen()) {
        return;
    }
    for (const OdbcInstallerErrorRecord& error : ReadOdbcInstallerErrors()) {
        detail.Add(codeName, StrFromInt(static_cast<int>(error.code)))
            .Add(messageName, error.message);
    }
}
