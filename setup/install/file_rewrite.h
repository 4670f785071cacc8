// The one way in which the library rewrites a text file in place (ReplaceTextInFile,
// RemoveIniSections): the new text goes to a temporary file, and from there back over
// the file through the handle that read it.
#pragma once

#include "framework/cstring.h"
#include "setup/install/temp_file.h"
#include "setup/text/whole_line_reader.h"

#include <functional>

// Rewrites file with what copy(reader, out) writes to out as it reads file's lines from
// reader (to the end; a read that fails is seen by the rewrite itself). out is a
// temporary file created exclusively in the temporary directory and copied back over
// file; file keeps its attributes (a read-only file stays read-only). From the first read
// to the copy back file is held against other writers, so that no line another process
// appends is lost: a writer that has file open already makes the rewrite fail, one that
// comes later cannot open it meanwhile. 1 when file was rewritten. 0, file unchanged,
// its attributes as before and the temporary file gone, when file cannot be read
// (missing, held open by another process without sharing), is a directory
// (ERROR_ACCESS_DENIED), another process holds it open for writing or against writers
// (ERROR_SHARING_VIOLATION), it names a device ("NUL", "COM1", "C:\x\aux.txt": never
// opened; ERROR_NOT_SUPPORTED), a line does not fit in memory (copy may throw
// std::bad_alloc: ERROR_NOT_ENOUGH_MEMORY) or the temporary file cannot be written;
// GetLastError() then says why. A copy back that fails gives 0 with its reason; one that
// fails once it has begun writing (a failing disk) leaves file in part rewritten, one
// that needs more room than the disk has fails before it.
//     RewriteFileLines(file, [](WholeLineReader& reader, ExclusiveTempFile& out) {
//         CString line;
//         while (reader.ReadLine(line)) out.WriteLine(line);
//     });
int RewriteFileLines(const CString& file,
                     const std::function<void(WholeLineReader&, ExclusiveTempFile&)>& copy);
