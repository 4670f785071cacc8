// Names that the registry reads as one name: its calls take a backslash as the step to a
// subkey and end a name at its first zero byte, so a name holding either would address
// another key or value than the one meant ("..\..\Run\x" makes keys named "..").
#pragma once

#include "framework/cstring.h"

// 1 when name holds no backslash (at a character boundary: a trail byte of a double-byte
// character is no separator) and no zero byte (searched as a byte: one right after a lead
// byte ends the name all the same), else 0. An empty name counts as one.
//     "Sample Sans", "a/b", "..", "" -> 1;  "Sub\Face", "Face\", "A" "\0" "B" -> 0
//     in code page 932: "Tool\x83\x5C" -> 1;  "Tool\x81" "\0" "X" -> 0
int IsOneRegistryName(CString name);
