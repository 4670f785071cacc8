// The line copy that rewrites of INI files share (RemoveIniSections, the WININIT.INI
// edit).
#pragma once

#include "framework/cstring_array.h"
#include "setup/install/temp_file.h"

// Writes the lines of file to out, each ended by CR LF, leaving out every section named
// in sections (case folded; a section runs from its header to the next header). Lines
// longer than the reader's pieces are joined and handled as the one line they are.
// The key lines of the sections left out are added to droppedKeyLines when it is given.
// False when file cannot be opened.
bool CopyIniWithoutSections(const CString& file, CStringArray* sections, ExclusiveTempFile& out,
                            CStringArray* droppedKeyLines);
