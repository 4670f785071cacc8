/*
 * Checks, before a driver is registered, that the files its keywords name can be loaded as far as
 * their import chains show. DriverFiles turns the keyword list into full paths, and
 * PreflightDriverFiles passes these one by one to CheckImportChain, writing what it finds into the
 * caller's log detail. The first file that does not pass ends the check, so the detail holds at
 * most one problem.
 */
#include "app/driver_preflight.h"

#include "setup/paths/path_text.h"
#include "setup/system/error_text.h"
#include "setup/text/str_helpers.h"

#include <windows.h>

#include <algorithm>

namespace {

// The machine this program is built for: its drivers must be built for it too.
constexpr WORD kOwnMachine =
    sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;

} // namespace

// Takes the list as DriverAttributeList builds it. In "Driver=a.dll\0Setup=as.dll\0\0" the
// keywords start at 0 and 13; start then becomes 26, where the empty string ends the loop.
// Relative values are placed under systemDir.
std::vector<CString> DriverFiles(const CString& attributes, const CString& systemDir) {
    std::vector<CString> files;
    // The keywords end at the first empty string, as the installer reads them.
    const std::string& text = attributes.Str();
    size_t start = 0;
    while (start < text.size() && text[start] != '\0') {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            // A last keyword without its zero runs to the end of the text; start then lies past
            // the end and the loop stops.
            end = text.size();
        }
        const CString keyword(text.c_str() + start, static_cast<int>(end - start));
        start = end + 1;
        const CString name = StrTrim(StrBefore(keyword, "="));
        if (keyword.Find('=') < 0 ||
            !(StrEqual(name, "Driver", kIgnoreCase) || StrEqual(name, "Setup", kIgnoreCase))) {
            continue;
        }
        const CString value = StrTrim(StrAfter(keyword, "="));
        if (value.IsEmpty()) {
            continue;
        }
        const CString file = IsFullyQualifiedPath(value) ? value : JoinPath(systemDir, value);
        const auto same = [&file](const CString& listed) {
            return StrEqual(listed, file, kIgnoreCase) == 1;
        };
        // One library may serve as both Driver and Setup; it is listed, checked and logged once,
        // whatever the case of its name.
        if (std::none_of(files.begin(), files.end(), same)) {
            files.push_back(file);
        }
    }
    return files;
}

// A driver whose keywords name no file passes with nothing added to detail.
bool PreflightDriverFiles(const CString& attributes, const CString& systemDir,
                          const std::vector<ImageStandIn>& standIns, LogDetail& detail,
                          ImportCheckCache* cache) {
    for (const CString& file : DriverFiles(attributes, systemDir)) {
        detail.Add("checked", file);
        ImportChainResult result;
        const int passed = CheckImportChain(file, kOwnMachine, ImportSearchDirectories(file),
                                            &result, standIns, cache);
        // Read directly after the check, since the detail.Add calls below could change the
        // thread's last error before the unreadable case logs it.
        const DWORD error = GetLastError();
        // Missing delay-loaded libraries are logged whether or not the file passes, and do not by
        // themselves make this function answer false.
        for (const CString& name : result.delayMissing) {
            detail.Add("delay-load-missing", name);
        }
        if (passed) {
            continue;
        }
        switch (result.problem) {
        case IMAGE_UNREADABLE:
            detail.Add("unreadable", result.file)
                .Add("error", StrFromInt(static_cast<int>(error)) + " " + GetErrorText(error));
            break;
        case IMAGE_NOT_AN_IMAGE:
            detail.Add("not-an-image", result.file).Add("reason", result.damage);
            break;
        case IMAGE_WRONG_MACHINE:
            detail.Add("wrong-machine", result.file)
                .Add("machine", ImageMachineName(result.machine));
            break;
        case IMAGE_DAMAGED:
            detail.Add("damaged", result.file).Add("reason", result.damage);
            break;
        case IMAGE_CHAIN_TOO_DEEP:
            detail.Add("too-deep", result.file);
            break;
        case IMAGE_CHAIN_TOO_LARGE:
            detail.Add("too-large", result.file).Add("reason", result.damage);
            break;
        default: // IMAGE_MISSING
            detail.Add("missing", result.file);
            break;
        }
        if (!result.neededBy.IsEmpty()) {
            detail.Add("needed-by", result.neededBy);
        }
        return false;
    }
    return true;
}
