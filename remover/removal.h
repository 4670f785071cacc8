// The two passes of skelby over the files that match one pattern.
#pragma once

#include "remover/command_text.h"

namespace skelby {

// When request.makeBackups is set, first copies every matching file (directories and
// the entries "." and ".." are passed over) to its backup path, replacing a file of
// that name; then searches the pattern afresh and deletes every matching file, the new
// backups included when the pattern matches them. Attributes are reset to normal before
// each copy and each deletion. A file whose backup copy failed is not deleted, unless
// it is itself a backup that this run wrote. Failures are passed over silently.
void RemoveMatchingFiles(const RemovalRequest& request);

} // namespace skelby
