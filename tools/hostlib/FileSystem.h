// File names in the host are UTF-8 strings on every platform. On Windows they are converted to
// UTF-16 for the system calls (the narrow calls would read them in the ANSI code page), so that
// names outside that code page work; elsewhere they go to the system as they are.
#pragma once

#include <cstdio>
#include <string>

namespace fxhost {

enum class PathKind { Missing, File, Directory };
PathKind StatPath(const std::string& path);

// fopen with a UTF-8 file name.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Makes the parent directory of a file path, and its parents, when missing ('/' separates
// directories; on Windows '\\' does too).
bool MakeParentDirectories(const std::string& path, std::string* error);

// Whether a file can be written at `path`, found out before any work is done for it: makes the
// missing parent directories, then opens the file for appending (which leaves an existing file
// as it is) and removes it again when the probe created it. Refused: a directory, a parent that
// is a file, a folder or file the user may not write, a file system that takes no new files.
bool CheckWritable(const std::string& path, std::string* error);

#ifdef _WIN32
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
#endif

}  // namespace fxhost
