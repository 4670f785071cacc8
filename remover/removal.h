// The two passes of skelby over the files that match one pattern.
#pragma once

#include "remover/command_text.h"

namespace skelby {

// When request.makeBackups is set, first copies every matching file (directories and
// the entries "." and ".." are passed over) to its backup path, replacing a file of
// that name unless it is itself a matching file; then searches the pattern afresh and
// deletes the matching files. Without backups every matching file goes. With backups a
// file goes only when this run's copy of it still holds what it holds now: its copy
// succeeded, it has not changed since (size and last-write time as they were while it
// was copied), and its backup still is that copy (no later copy of another file onto
// the same backup name, no change). So a file whose copy failed, a file that appeared
// or changed during the run, and the first of two files with the same backup name stay;
// so do a file that is its own backup name and one whose backup name is another
// matching file, which keeps its bytes (names compared as the file system does: in any
// case, by short name, through "." and ".."). Under "a.*|TRUE" a.txt, a.bak and
// a.bak.bak all stay; under "*.txt|TRUE" a.txt goes and its copy replaces a.bak. The
// backups this run wrote go when the pattern matches them. A file is copied and deleted
// with its attributes reset to normal where they are in the way (read-only, hidden or
// system before a copy; a deletion that fails is tried again after the reset); a
// matching file that stays ends with its attributes reset, as when every reset came
// first. Failures are passed over silently.
void RemoveMatchingFiles(const RemovalRequest& request);

} // namespace skelby
