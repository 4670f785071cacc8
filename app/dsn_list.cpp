/*
 * Turns the text of a data source list into entries ready for the ODBC installer, and supplies the
 * request codes and attribute bytes that adding or removing one takes. ReadDataSourceList
 * assembles whole lines and hands each to ParseDataSourceLine, which fills in what it can and then
 * lets RefusalOf judge the result. A bad line thus stays in the list as a refused entry, while a
 * failure to open the file or hold it in memory is told by the list's state and error.
 */
#include "app/dsn_list.h"

#include "app/driver_keywords.h"
#include "setup/text/line_reader.h"
#include "setup/text/str_helpers.h"
#include "setup/text/str_lists.h"

#include <odbcinst.h>

#include <new>

namespace {

// The pairs of an attributes field, trimmed, the empty ones left out.
std::vector<CString> AttributePairs(const CString& field) {
    CStringArray pieces;
    StrSplitToArray(field, &pieces, ';');
    std::vector<CString> pairs;
    for (int i = 0; i < pieces.GetSize(); ++i) {
        const CString pair = StrTrim(pieces[i]);
        if (!pair.IsEmpty()) {
            pairs.push_back(pair);
        }
    }
    return pairs;
}

// Why a line with these fields is refused, or null.
const char* RefusalOf(const CString& line, const CString& scope, const DataSourceEntry& entry,
                      int names) {
    // The first test that fails gives the reason. This one precedes the test for a name because
    // ParseDataSourceLine empties the name of such a line, which would otherwise be refused for
    // lacking DSN=.
    if (line.Find('\0') >= 0) {
        return "the line holds a zero byte"; // the list passed would end at it
    }
    if (!StrEqual(scope, "system", kIgnoreCase) && !StrEqual(scope, "user", kIgnoreCase)) {
        return "the scope is neither system nor user";
    }
    if (entry.driver.IsEmpty()) {
        return "the line names no driver";
    }
    if (names == 0 || entry.name.IsEmpty()) {
        return "the attributes hold no DSN=<name>";
    }
    if (names > 1) {
        return "the attributes hold DSN= more than once"; // which one is made is unclear
    }
    return nullptr;
}

// Either code means that the optional list is not there, which leaves the state kAbsent instead of
// failing the run.
bool IsAbsence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

DataSourceEntry ParseDataSourceLine(const CString& line) {
    DataSourceEntry entry;
    const CString scope = StrTrim(StrBefore(line, "|"));
    const CString rest = StrAfter(line, "|");
    entry.driver = StrTrim(StrBefore(rest, "|"));
    const std::vector<CString> pairs = AttributePairs(StrAfter(rest, "|"));
    int names = 0;
    for (const CString& pair : pairs) {
        if (pair.Find('=') >= 0 && StrEqual(StrTrim(StrBefore(pair, "=")), "DSN", kIgnoreCase)) {
            ++names;
            // The first name is kept for the log, the count for the refusal: "DSN=A;DSN=B" gives
            // name "A" and names 2.
            if (names == 1) {
                entry.name = StrTrim(StrAfter(pair, "="));
            }
        }
    }
    // Any text but "user" becomes kSystem here, so RefusalOf is given the text itself and not this
    // value.
    entry.scope = StrEqual(scope, "user", kIgnoreCase) ? DsnScope::kUser : DsnScope::kSystem;
    entry.attributes = ZeroSeparatedList(pairs);
    if (line.Find('\0') >= 0) {
        entry.name.Empty(); // it may hold the zero byte itself
    }
    entry.subject = entry.name.IsEmpty() ? StrTrim(line) : entry.name;
    if (const char* refusal = RefusalOf(line, scope, entry, names)) {
        entry.refusal = refusal;
    }
    return entry;
}

DataSourceList ReadDataSourceList(const CString& path) {
    DataSourceList list;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (!IsAbsence(error)) {
            list.state = DataSourceList::kUnreadable;
            list.error = error;
        }
        return list;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        list.state = DataSourceList::kUnreadable;
        list.error = ERROR_ACCESS_DENIED; // what opening a directory as a file meets
        return list;
    }
    try {
        // Cleared so that an older code, such as a file not found, cannot pass for the reader's
        // own and make an unreadable list look absent.
        SetLastError(ERROR_SUCCESS);
        LineReader reader(path, LineReader::NoPump);
        if (!reader.IsOpen()) {
            const DWORD error = GetLastError();
            // Gone since it was seen: as if it had never been there.
            if (!IsAbsence(error)) {
                list.state = DataSourceList::kUnreadable;
                list.error = error == ERROR_SUCCESS ? ERROR_OPEN_FAILED : error;
            }
            return list;
        }
        // A data source cut into pieces would configure a wrong one: the pieces of a
        // line are joined back.
        CString piece;
        CString line;
        while (reader.ReadLine(piece)) {
            line += piece;
            if (!reader.LastPieceEndedLine()) {
                continue;
            }
            if (!line.IsEmpty()) {
                list.entries.push_back(ParseDataSourceLine(line));
            }
            line.Empty();
        }
        list.state = DataSourceList::kRead;
    } catch (const std::bad_alloc&) {
        // ConfigureDataSources and RemoveDataSources walk the entries without looking at the
        // state, so the ones read before memory ran out must go.
        list.entries.clear();
        list.state = DataSourceList::kUnreadable;
        list.error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return list;
}

bool SameDriverDescription(const CString& dataSourceDriver, const CString& description) {
    return StrEqual(StrTrim(dataSourceDriver), StrTrim(description), kIgnoreCase) == 1;
}

const char* DsnScopeText(DsnScope scope) {
    return scope == DsnScope::kUser ? "user" : "system";
}

// In ODBC's naming the request without SYS is the one for the current user.
WORD DsnAddRequest(DsnScope scope) {
    return scope == DsnScope::kUser ? ODBC_ADD_DSN : ODBC_ADD_SYS_DSN;
}

WORD DsnRemoveRequest(DsnScope scope) {
    return scope == DsnScope::kUser ? ODBC_REMOVE_DSN : ODBC_REMOVE_SYS_DSN;
}

std::vector<char> DsnRemovalAttributes(const CString& name) {
    return ZeroSeparatedList({"DSN=" + name});
}
