// The check that /PREFLIGHT makes before a driver is registered: the files that its
// attribute text names as Driver= and Setup= must load for a later client of the
// driver. Registration itself never loads them, so without the check a driver whose
// library imports a missing library, or is built for the other bitness, is reported as
// installed and fails only in its first client.
#pragma once

#include "app/run_log.h"
#include "framework/cstring.h"
#include "setup/install/image_imports.h"

#include <vector>

// The files that attributes (a driver's attribute text, as the keyword form hands it
// to the ODBC installer: zero-separated "name=value" strings up to an empty one) names
// as Driver= and Setup= (names in any case), each once, in order of appearance. A
// value without a drive or a leading backslash names a file of systemDir, where the
// installer places it; blanks around a value are dropped; an empty value names none.
//   "Driver=tk.dll" + "\0" + "Setup=C:\\x\\tks.dll" -> {systemDir\tk.dll, C:\x\tks.dll}
std::vector<CString> DriverFiles(const CString& attributes, const CString& systemDir);

// Checks each of DriverFiles as CheckImportChain does, as an image of this program's
// own machine, its imports looked for in ImportSearchDirectories of the file. Adds
// "checked=<file>" for each file checked, "delay-load-missing=<name>" for each library
// it delay-loads that is found nowhere, and for the first failure the items that say
// why: missing=<file> (and needed-by=<image> for an import), wrong-machine=<file> with
// machine=<name>, not-an-image=<file> or damaged=<file> with reason=<what>,
// too-deep=<file> with needed-by, too-large=<file> with reason (the chain holds more to
// read than kMostImageBytesPerCheck), unreadable=<file> with error=<code text>. True when
// every file passes (also when there is none); the check stops at the first failure.
// standIns: files a dry run reads in place of those the real run installs first.
// cache: the run's, so that the libraries that every driver's chain holds are read once
// per run and a driver costs the reading of its own files only (ImportCheckCache).
bool PreflightDriverFiles(const CString& attributes, const CString& systemDir,
                          const std::vector<ImageStandIn>& standIns, LogDetail& detail,
                          ImportCheckCache* cache = nullptr);
