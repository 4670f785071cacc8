// The ODBC configuration sequence that tamrock runs once with its command fields.
#pragma once

#include "app/command_fields.h"
#include "app/deployment_options.h"
#include "app/run_log.h"

// Administrative install: copies the listed files to fields.adminDir. Otherwise shows
// the wait window, installs the listed files into the system directory by version,
// installs the Driver Manager and registers each listed driver; failures in boxes.
// Every step goes to log (when it is open), from the start line on; the end line is the
// caller's, who knows the exit code. options.suppressBoxes puts the boxes' texts into
// the log instead; options.whatIf changes nothing and only logs what a real run would
// do (the ODBC calls counted as successful).
RunOutcome RunOdbcConfiguration(const CommandFields& fields, const DeploymentOptions& options,
                                RunLog& log);
