// The list files of the two sets. tamrock.exe reads the 32-bit set's lists,
// ODBCFile.dat and ODBCSrce.dat; tamrock64.exe, the 64-bit set's program, reads
// ODBCFile64.dat and ODBCSrce64.dat, so that neither program takes the other's list
// whatever folder they share (a 64-bit program that registered the 32-bit list would
// point the 64-bit view at 32-bit libraries).
#pragma once

inline constexpr char kFileList32[] = "ODBCFile.dat";
inline constexpr char kDriverList32[] = "ODBCSrce.dat";
inline constexpr char kFileList64[] = "ODBCFile64.dat";
inline constexpr char kDriverList64[] = "ODBCSrce64.dat";

// The lists of the set this program is built for.
#ifdef _WIN64
inline constexpr const char* kFileListName = kFileList64;
inline constexpr const char* kDriverListName = kDriverList64;
#else
inline constexpr const char* kFileListName = kFileList32;
inline constexpr const char* kDriverListName = kDriverList32;
#endif
