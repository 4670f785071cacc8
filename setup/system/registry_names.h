// Names that the registry reads as one name: its calls take a backslash as the step to a
// subkey and end a name at its first zero byte, so a name holding either would address
// another key or value than the one meant ("..\..\Run\x" makes keys named "..").
#pragma once

#include "framework/cstring.h"

// 1 when name holds no backslash (at a character boundary: a trail byte of a double-byte
// character is no separator) and no zero byte, else 0. An empty name counts as one.
//     "Sample Sans", "a/b", "..", "" -> 1;  "Sub\Face", "Face\", "A" "\0" "B" -> 0
int IsOneRegistryName(CString name);
