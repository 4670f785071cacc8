#include "setup/system/registry_names.h"

#include "setup/text/str_helpers.h"

int IsOneRegistryName(CString name) {
    return name.Find('\\') < 0 && !StrHoldsZeroByte(name) ? 1 : 0;
}
