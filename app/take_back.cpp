// The take-back of one change that a /ROLLBACK run made, whatever its kind, and what it
// came to: the changes to the system (shared counts, drivers, the driver manager, data
// sources) here, those to files in take_back_files.cpp.
#include "app/take_back.h"

#include "app/configuration_run.h"
#include "app/dsn_list.h"
#include "app/odbc_installer.h"
#include "base/scoped_handle.h"
#include "setup/system/shared_counts_uninstall.h"

// Returns true as soon as the driver's key opens, with *count 0 when UsageCount is missing or not
// a REG_DWORD. False means the key itself could not be opened, so a caller can tell a driver that
// is not registered from one registered without a usable count.
bool ReadDriverUsage(const CString& description, DWORD* count) {
    *count = 0;
    ScopedRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\" + description, 0,
                      KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = sizeof *count;
    // The query may have put bytes of another type into *count before the type is checked, so the
    // count is set back to 0 on a mismatch as well as on an error.
    if (RegQueryValueExA(key.Get(), "UsageCount", nullptr, &type, reinterpret_cast<BYTE*>(count),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        *count = 0;
    }
    return true;
}

// Neither a success nor a failure: none tells the caller that there was no change to take back.
TakenBack Nothing() {
    TakenBack taken;
    taken.none = true;
    return taken;
}

TakenBack Outcome(const char* outcome) {
    TakenBack taken;
    taken.outcome = outcome;
    return taken;
}

TakenBack Failure(const CString& error) {
    TakenBack taken;
    taken.outcome = "failed";
    taken.failed = true;
    taken.detail.Add("error", error);
    return taken;
}

TakenBack Failure(DWORD error) {
    return Failure(ErrorDetail(error));
}

namespace {

// Gets no made flag and judges by the count found now. With a recorded count of 3, a present count
// of 4 is lowered to 3, while 3 or less is left alone. Only one use is taken: if others have
// raised it to 5 since, 4 stays.
TakenBack LowerCount(const UndoRecord& record) {
    DWORD now = 0;
    if (!ReadSharedDllCount(record.path, &now)) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Nothing() : Failure(GetLastError());
    }
    TakenBack taken = Outcome("lowered");
    // No count existed before the run, so the value is deleted whatever it holds. Lowering would
    // not do: a first count can be 2 (a file that was there before), and one release would leave 1
    // behind.
    if (!record.counted) {
        ScopedRegKey key;
        // The registry calls return their error instead of setting the last error, so it is
        // carried in this variable to Failure.
        LONG error =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHARED_DLLS_KEY, 0, KEY_SET_VALUE, key.Receive());
        if (error == ERROR_SUCCESS) {
            error = RegDeleteValueA(key.Get(), record.path);
        }
        if (error != ERROR_SUCCESS) {
            return Failure(static_cast<DWORD>(error));
        }
        taken.detail.Add("shared-count", "removed");
        return taken;
    }
    if (now <= record.count) {
        return Nothing(); // not raised, or taken since by an uninstall
    }
    DWORD left = 0;
    if (!ReleaseSharedDllCount(record.path, &left)) {
        return Failure(GetLastError());
    }
    taken.detail.Add("shared-count", CountText(left));
    return taken;
}

// When the registration is not known to have finished, the usage count decides: recorded 1 and now
// 2 means it was raised and one use is removed; still 1 means nothing to do. Without a recorded
// count the baseline is 0, so a key without a usable count is left alone too.
TakenBack RemoveDriver(const UndoRecord& record, bool made) {
    if (!made) {
        DWORD now = 0;
        if (!ReadDriverUsage(record.path, &now) || now <= (record.counted ? record.count : 0)) {
            return Nothing(); // the registration did not get so far
        }
    }
    DWORD usage = 0;
    if (!OdbcRemoveDriver(record.path, FALSE, &usage)) {
        return Failure("the ODBC installer did not remove it");
    }
    TakenBack taken = Outcome("removed");
    taken.detail.Add("usage-count", CountText(usage));
    return taken;
}

// No earlier usage count is compared here, so made alone decides. Removing a use that was never
// added would take another program's.
TakenBack RemoveDriverManager(bool made) {
    if (!made) {
        return Nothing();
    }
    DWORD usage = 0;
    if (!OdbcRemoveDriverManager(&usage)) {
        return Failure("the ODBC installer did not remove it");
    }
    TakenBack taken = Outcome("removed");
    taken.detail.Add("usage-count", CountText(usage));
    return taken;
}

TakenBack RemoveDataSource(const UndoRecord& record, bool made) {
    if (!made) {
        return Nothing();
    }
    // The request must name the scope in which the data source was added, since user and system
    // data sources are kept apart and may share a name.
    const DsnScope scope = record.userScope ? DsnScope::kUser : DsnScope::kSystem;
    if (!OdbcConfigDataSource(nullptr, DsnRemoveRequest(scope), record.dataSourceDriver,
                              DsnRemovalAttributes(record.path).data())) {
        return Failure("the ODBC installer did not remove it");
    }
    return Outcome("removed");
}

} // namespace

// Both registrations share one word; SubjectOf tells them apart. The kinds that an uninstall
// records give an empty string.
const char* ChangeName(UndoRecord::Kind kind) {
    switch (kind) {
    case UndoRecord::kFileInstalled:
        return "installed";
    case UndoRecord::kFileReplaced:
        return "replaced";
    case UndoRecord::kReplacementScheduled:
        return "scheduled";
    case UndoRecord::kWaitingWithdrawn:
        return "waiting";
    case UndoRecord::kSharedCountRaised:
        return "shared-count";
    case UndoRecord::kDriverManagerRegistered:
    case UndoRecord::kDriverRegistered:
        return "registered";
    case UndoRecord::kDataSourceConfigured:
        return "configured";
    default:
        return "";
    }
}

CString SubjectOf(const UndoRecord& record) {
    return record.kind == UndoRecord::kDriverManagerRegistered ? CString(kManagerSubject)
                                                               : record.path;
}

// made false means the change was recorded but is not known to have been carried out. The kinds
// called without it must find out from the system's present state, as LowerCount does.
TakenBack TakeBackOne(const UndoRecord& record, bool made) {
    switch (record.kind) {
    case UndoRecord::kFileInstalled:
        return DeleteInstalled(record.path);
    case UndoRecord::kFileReplaced:
        return RestoreReplaced(record, made);
    case UndoRecord::kReplacementScheduled:
        return WithdrawScheduled(record, made);
    case UndoRecord::kWaitingWithdrawn:
        return RestoreWithdrawn(record);
    case UndoRecord::kSharedCountRaised:
        return LowerCount(record);
    case UndoRecord::kDriverManagerRegistered:
        return RemoveDriverManager(made);
    case UndoRecord::kDriverRegistered:
        return RemoveDriver(record, made);
    case UndoRecord::kDataSourceConfigured:
        return RemoveDataSource(record, made);
    default:
        return Nothing(); // an uninstall's changes: /ROLLBACK does not act on them
    }
}
