// The two passes of skelby over the files that match one pattern.
#pragma once

#include "remover/command_text.h"

namespace skelby {

// When request.makeBackups is set, first copies every matching file (directories and
// the entries "." and ".." are passed over) to its backup path, replacing a file of
// that name; then searches the pattern afresh and deletes the matching files. Without
// backups every matching file goes. With backups a file goes only when this run's copy
// of it still holds what it holds now: its copy succeeded, it has not changed since
// (size and last-write time as they were while it was copied), and its backup still
// is that copy (no later copy of another file onto the same backup name, no change).
// So a file whose copy failed, a file that appeared or changed during the run, and
// the first of two files with the same backup name stay. The backups this run wrote
// go when the pattern matches them. A file is copied and deleted with its attributes
// reset to normal where they are in the way (read-only, hidden or system before a copy;
// a deletion that fails is tried again after the reset); a matching file that stays
// ends with its attributes reset, as when every reset came first. Failures are passed
// over silently.
void RemoveMatchingFiles(const RemovalRequest& request);

} // namespace skelby
