// Makes a font file that is already in place available to the system and records it in
// the system's font list, so that it is loaded again at the next start; and withdraws
// it again. Neither copies nor deletes font files.
//
// The record is the string value "<face name> (TrueType)" = font path, below
// HKEY_LOCAL_MACHINE in FONTS_KEY_WINDOWS (Windows 95 family) or FONTS_KEY_NT (Windows
// NT). On Windows NT 3.x the system loads a TrueType file through a font resource file
// made beside the Windows directory's "system" folder, named after the font file:
// InstallFont("C:\Fonts\my.font.ttf", ...) adds and records "C:\WINDOWS\system\my.FOT".
//
// On other platforms (Win32s) the library knows no font list: both services then do
// nothing and give 0 (last error ERROR_NOT_SUPPORTED). A face name holding a backslash
// or a zero byte would put the record into a subkey of the list or under another name:
// both services refuse it and do nothing (0, ERROR_INVALID_NAME); "Sans\Bold" is no face
// name, "Sans/Bold" is one.
#pragma once

#include "framework/cstring.h"

constexpr char FONTS_KEY_WINDOWS[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
constexpr char FONTS_KEY_NT[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// Adds the font (AddFontResource) and writes its record; 1 if both succeeded, else 0.
// A font that cannot be added writes nothing; a record that cannot be written leaves
// the font added. Sends no WM_FONTCHANGE.
int InstallFont(CString fontFile, CString faceName);
// Removes the font resource fontFile (on NT 3.x the .FOT path that InstallFont
// recorded) and then the record InstallFont wrote for the same face name, blanks at its
// ends included; broadcasts WM_FONTCHANGE once the resource is gone. 1 if the resource
// and the record were both removed, else 0. A font that is not loaded gives 0 and
// leaves its record.
int RemoveFont(CString fontFile, CString faceName);
