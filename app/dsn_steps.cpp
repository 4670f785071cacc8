// The steps of the listed data sources (dsn_list.h): a normal run configures each, in
// order, after the drivers; an uninstall takes each off before the drivers, last first,
// while its driver goes too. A dry run forecasts each call as successful.
#include "app/configuration_run.h"

#include "app/dsn_list.h"
#include "app/odbc_installer.h"
#include "app/resource.h"
#include "setup/text/str_helpers.h"

#include <vector>

namespace {

// A refused line: configured nowhere, and the run fails.
void Refuse(Decision& decision, const DataSourceEntry& entry) {
    decision.settled.outcome = "failed";
    decision.settled.effect.failed = true;
    decision.settled.detail.Add("error", entry.refusal);
}

void AddAttributes(LogDetail& detail, const std::vector<char>& attributes) {
    detail.AddBytes("attributes", attributes.data(), attributes.size());
}

// Whether the setup folder's driver list (ODBCSrce.dat) has the data source's driver.
bool ListsDriver(const CStringArray& drivers, const CString& driver) {
    for (int i = 0; i < drivers.GetSize(); ++i) {
        if (SameDriverDescription(driver, StrBefore(drivers[i], "|"))) {
            return true;
        }
    }
    return false;
}

} // namespace

DataSourceList ConfigurationRun::ReadDataSources() {
    const CString path = SetListPath(m_role, kDsnListName);
    DataSourceList list = ReadDataSourceList(path);
    // No data source is tried from a list that could not be read whole: a run that made
    // some would leave clients of the others unable to connect, and say so nowhere.
    if (list.state == DataSourceList::kUnreadable) {
        m_outcome.failed = true;
        m_log.Write("list", path, "failed", LogDetail().Add("error", ErrorDetail(list.error)));
    }
    return list;
}

void ConfigurationRun::ConfigureDataSources(const std::vector<UnregisteredDriver>& unregistered) {
    const DataSourceList list = ReadDataSources();
    for (const DataSourceEntry& entry : list.entries) {
        m_steps.Carry(
            DecideDataSource(entry, unregistered), [&] { return ApplyDataSource(entry); },
            [] { return Planned(); });
    }
}

Decision
ConfigurationRun::DecideDataSource(const DataSourceEntry& entry,
                                   const std::vector<UnregisteredDriver>& unregistered) const {
    Decision decision;
    decision.kind = "dsn";
    decision.subject = entry.subject;
    if (!entry.refusal.IsEmpty()) {
        Refuse(decision, entry);
        return decision;
    }
    decision.detail.Add("scope", DsnScopeText(entry.scope)).Add("driver", entry.driver);
    AddAttributes(decision.detail, entry.attributes);
    // A driver that the setup folder does not list may be installed already: only one
    // that this run failed to register is known to be missing.
    for (const UnregisteredDriver& driver : unregistered) {
        if (SameDriverDescription(entry.driver, driver.description)) {
            decision.settled.outcome = "skipped";
            decision.settled.detail.Add("reason", driver.skipped ? "its driver was skipped"
                                                                 : "its driver failed");
            return decision;
        }
    }
    decision.operation = Decision::kConfigureDataSource;
    decision.failureBox.LoadString(IDS_DSN_FAILED);
    decision.failureBox += entry.name;
    return decision;
}

StepResult ConfigurationRun::ApplyDataSource(const DataSourceEntry& entry) {
    // No parent window: the setup library must not ask anything.
    const BOOL configured = OdbcConfigDataSource(nullptr, DsnAddRequest(entry.scope), entry.driver,
                                                 entry.attributes.data());
    StepResult result;
    result.outcome = configured ? "configured" : "failed";
    result.effect.failed = !configured;
    if (!configured) {
        AddInstallerErrors(result.detail);
    } else {
        UndoRecord added = Undo(UndoRecord::kDataSourceConfigured, entry.name);
        added.dataSourceDriver = entry.driver;
        added.userScope = entry.scope == DsnScope::kUser;
        result.undo.push_back(added);
    }
    return result;
}

void ConfigurationRun::RemoveDataSources(const CStringArray& drivers,
                                         const InstalledDrivers& installed) {
    const DataSourceList list = ReadDataSources();
    for (auto entry = list.entries.rbegin(); entry != list.entries.rend(); ++entry) {
        m_steps.Carry(
            DecideDataSourceRemoval(*entry, drivers, installed),
            [&] { return ApplyDataSourceRemoval(*entry); }, [] { return Planned(); });
    }
}

Decision ConfigurationRun::DecideDataSourceRemoval(const DataSourceEntry& entry,
                                                   const CStringArray& drivers,
                                                   const InstalledDrivers& installed) const {
    Decision decision;
    decision.kind = "dsn";
    decision.subject = entry.subject;
    if (!entry.refusal.IsEmpty()) {
        Refuse(decision, entry);
        return decision;
    }
    decision.detail.Add("scope", DsnScopeText(entry.scope)).Add("driver", entry.driver);
    if (!installed.known) {
        decision.settled.outcome = "failed";
        decision.settled.effect.failed = true;
        decision.settled.detail.Add("reason", "the ODBC installer could not list its drivers");
        return decision;
    }
    const CString* registered = nullptr; // the driver as the installer lists it
    for (const CString& description : installed.descriptions) {
        if (!registered && SameDriverDescription(entry.driver, description)) {
            registered = &description;
        }
    }
    // Its setup library, which the removal needs, went with the driver.
    if (!registered) {
        decision.settled.outcome = "not-installed";
        decision.settled.detail.Add("reason", "the ODBC installer does not list its driver");
        return decision;
    }
    // A driver of this setup that another install counts on stays, and its clients may
    // still use the data source. Without a count it is this install's alone.
    DWORD usage = 1;
    if (ListsDriver(drivers, entry.driver) && ReadOdbcDriverUsageCount(*registered, &usage) &&
        usage > 1) {
        decision.settled.outcome = "kept";
        decision.settled.detail.Add("reason", "its driver stays in use by another setup")
            .Add("usage-count", CountText(usage));
        return decision;
    }
    decision.operation = Decision::kRemoveDataSource;
    AddAttributes(decision.detail, DsnRemovalAttributes(entry.name));
    return decision;
}

StepResult ConfigurationRun::ApplyDataSourceRemoval(const DataSourceEntry& entry) {
    const std::vector<char> attributes = DsnRemovalAttributes(entry.name);
    const BOOL removed = OdbcConfigDataSource(nullptr, DsnRemoveRequest(entry.scope), entry.driver,
                                              attributes.data());
    StepResult result;
    result.outcome = removed ? "removed" : "failed";
    result.effect.failed = !removed;
    if (!removed) {
        AddInstallerErrors(result.detail);
    }
    return result;
}
