// The user's documents folders and the few file operations the performance log needs. Folder
// names are narrow strings; on Windows they are turned into UTF-16 paths for the system calls
// (UTF-8 when the text is valid UTF-8, else the ANSI code page), elsewhere used as they are.
#pragma once

#include <cstdio>
#include <ctime>
#include <cstdint>
#include <string>
#include <vector>

namespace fxplatform {

#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// Narrow text to a path for the system calls; empty text gives an empty path.
NativePath ToNativePath(const std::string& narrow);

// True when the file system has an entry (file or folder) of that name.
bool PathExists(const NativePath& path);

// Opens for appending without newline translation; null when the file cannot be opened. Never
// creates a folder.
std::FILE* OpenForAppend(const NativePath& path);

// Candidate folders that hold "QvoFX" files, each ending in a separator, in order of preference.
// Windows: the shell's documents folder (looked up once per process), then OneDrive,
// USERPROFILE and PUBLIC, each followed by "Documents". Elsewhere: the user's documents folder
// (XDG_DOCUMENTS_DIR from the user-dirs file, else $HOME/Documents). Empty when none is known.
std::vector<std::string> QvoDocumentsFolders();

// The documents folder named by the text of a user-dirs file ("XDG_DOCUMENTS_DIR=..." with a
// "$HOME/" or absolute value), or home + "/Documents" when the text names none.
std::string DocumentsFolderFromUserDirs(const std::string& userDirsText, const std::string& home);

// Local calendar time of a wall-clock instant (nanoseconds since the epoch).
bool LocalTime(int64_t wallNanos, std::tm* out);

}  // namespace fxplatform
