// The fourth field's tokens read into the deployment options, and the exit code of an
// outcome.
#include "app/deployment_options.h"

#include "setup/text/str_helpers.h"

#include <vector>

namespace {

// Only a space or a tab separates tokens; any other character, a line break included, stays part
// of the token it stands in.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One "/NAME" or "/NAME=value". hasValue tells "/LOG=" (true, with an empty value) from "/LOG"
// (false), which the value alone could not; ReadDeploymentOptions chooses between the flags and
// the options with values by it.
struct Token {
    CString name;
    bool hasValue = false;
    CString value;
};

// The tokens of the field that start with "/"; others are skipped whole.
std::vector<Token> ReadTokens(const CString& field) {
    std::vector<Token> tokens;
    const std::string& text = field.Str();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        // A slash opens a token only after a blank or at the start of the field: "x/whatif" is
        // passed over up to the next blank and turns nothing on.
        if (text[i] != '/') {
            while (i < text.size() && !IsBlank(text[i])) {
                ++i;
            }
            continue;
        }
        Token token;
        // The name may come out empty, as for a lone "/"; such a token is still returned and
        // simply matches no option.
        const size_t nameStart = ++i;
        while (i < text.size() && !IsBlank(text[i]) && text[i] != '=') {
            ++i;
        }
        token.name = CString(text.c_str() + nameStart, static_cast<int>(i - nameStart));
        if (i < text.size() && text[i] == '=') {
            token.hasValue = true;
            ++i;
            // A quote counts only directly after the equals sign. /LOG="C:\a b"x gives C:\a b,
            // while /LOG=C:\a"b keeps its quote and ends at the next blank.
            if (i < text.size() && text[i] == '"') {
                const size_t valueStart = ++i;
                while (i < text.size() && text[i] != '"') {
                    ++i; // a missing closing quote: the value runs to the end
                }
                token.value = CString(text.c_str() + valueStart, static_cast<int>(i - valueStart));
                if (i < text.size()) {
                    ++i;
                }
                while (i < text.size() && !IsBlank(text[i])) {
                    ++i; // text glued to the closing quote is not part of anything
                }
            } else {
                const size_t valueStart = i;
                while (i < text.size() && !IsBlank(text[i])) {
                    ++i;
                }
                token.value = CString(text.c_str() + valueStart, static_cast<int>(i - valueStart));
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

// A decimal number from 0 to 4294967295; the value decides, not the count of digits
// ("00000000007" is 7).
bool ReadExitCode(const CString& text, DWORD* code) {
    if (text.IsEmpty()) {
        return false;
    }
    unsigned long long value = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        // value is at most 4294967295 before this step, so ten times that plus a digit fits in 64
        // bits. "4294967296" stands at 429496729 after nine digits and is refused at the tenth.
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 0xFFFFFFFFull) {
            return false; // before the sum could wrap
        }
    }
    *code = static_cast<DWORD>(value);
    return true;
}

// The options that are flags: their names, and what each turns on.
struct Flag {
    const char* name;
    bool DeploymentOptions::*member;
};
// A row can only turn its bool on, so no token takes back an earlier flag. A new flag needs a bool
// member and a row here; options that take a value are matched by name in ReadDeploymentOptions.
const Flag kFlags[] = {
    {"SUPPRESSMSGBOXES", &DeploymentOptions::suppressBoxes},
    {"EXITCODES", &DeploymentOptions::exitCodes},
    {"WHATIF", &DeploymentOptions::whatIf},
    {"SHAREDCOUNTS", &DeploymentOptions::sharedCounts},
    {"UNINSTALL", &DeploymentOptions::uninstall},
    {"REMOVEDSN", &DeploymentOptions::removeDsn},
    {"PREFLIGHT", &DeploymentOptions::preflight},
    {"X64", &DeploymentOptions::x64},
    {"VERIFY", &DeploymentOptions::verify},
    {"ROLLBACK", &DeploymentOptions::rollback},
};

} // namespace

DeploymentOptions ReadDeploymentOptions(const CString& field) {
    DeploymentOptions options;
    options.text = field;
    options.silent = StrContains(field, "/SILENT", kIgnoreCase) == 1;
    for (const Token& token : ReadTokens(field)) {
        const auto is = [&token](const char* name) {
            return StrEqual(token.name, name, kIgnoreCase) == 1;
        };
        if (!token.hasValue) {
            for (const Flag& flag : kFlags) {
                if (is(flag.name)) {
                    options.*flag.member = true;
                }
            }
        } else if (is("LOG")) {
            // An empty value keeps the path of an earlier /LOG instead of clearing it.
            if (!token.value.IsEmpty()) {
                options.logPath = token.value;
            }
        } else if (is("RESTARTEXITCODE")) {
            // ReadExitCode writes the number only once the whole text has passed, so
            // "/RESTARTEXITCODE=7 /RESTARTEXITCODE=x" ends with 7 and exit codes on.
            if (ReadExitCode(token.value, &options.restartExitCode)) {
                options.exitCodes = true;
            }
        }
    }
    return options;
}

const char* OutcomeText(const RunOutcome& outcome) {
    return outcome.failed ? "failed" : outcome.restartPending ? "restart-pending" : "done";
}

DWORD OutcomeExitCode(const RunOutcome& outcome, DWORD restartExitCode) {
    if (outcome.failed) {
        return EXIT_CODE_FAILED;
    }
    // The caller's number is used as it is: with /RESTARTEXITCODE=0 a waiting restart gives the
    // same exit code as a finished run.
    return outcome.restartPending ? restartExitCode : EXIT_CODE_DONE;
}

DWORD ExitCodeFor(const DeploymentOptions& options, const RunOutcome& outcome) {
    return options.exitCodes ? OutcomeExitCode(outcome, options.restartExitCode) : EXIT_CODE_DONE;
}
