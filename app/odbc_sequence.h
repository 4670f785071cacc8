// The ODBC configuration sequence that tamrock runs once with its command fields.
#pragma once

#include "app/command_fields.h"

// Administrative install: copies the listed files to fields.adminDir. Otherwise shows
// the wait window, installs the listed files into the system directory by version,
// installs the Driver Manager and registers each listed driver; failures in boxes.
void RunOdbcConfiguration(const CommandFields& fields);
