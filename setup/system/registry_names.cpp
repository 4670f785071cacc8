/*
 * Accepts a name only if searches for both separators find nothing.
 */
#include "setup/system/registry_names.h"

int IsOneRegistryName(CString name) {
    return name.Find('\\') < 0 && name.Find('\0') < 0 ? 1 : 0;
}
