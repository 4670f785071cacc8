// The list files of this program's set, chosen by the bitness it is built for.
// tamrock.exe reads ODBCFile.dat and ODBCSrce.dat; tamrock64.exe, the 64-bit set's
// program, reads ODBCFile64.dat and ODBCSrce64.dat, so that neither program takes the
// other's list whatever folder they share (a 64-bit program that registered the 32-bit
// list would point the 64-bit view at 32-bit libraries).
#pragma once

#ifdef _WIN64
inline constexpr char kFileListName[] = "ODBCFile64.dat";
inline constexpr char kDriverListName[] = "ODBCSrce64.dat";
#else
inline constexpr char kFileListName[] = "ODBCFile.dat";
inline constexpr char kDriverListName[] = "ODBCSrce.dat";
#endif
