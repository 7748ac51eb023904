#pragma once

// What the helper needs from the operating system besides the notification
// store: its process id, the default state file, the single-instance guard
// and the file steps of the state file. One implementation per system.

#include <cstdint>
#include <string>

namespace sorvath {

std::uint32_t currentProcessId();

// The state file in the "compat" folder of the main program's data folder.
// Empty when the system names no data folder for the user (the helper then
// writes nothing rather than fall back to a folder other users can read).
std::string defaultStateFilePath();

enum class InstanceResult { Acquired, AlreadyRunning, Failed };

// Holds the single-instance guard for as long as the process lives, or until
// releaseInstance.
InstanceResult acquireInstance();
void releaseInstance();

// The folder part of a path, empty for a bare file name.
std::string parentFolder(const std::string &path);
// Creates the folder and any missing folders above it; new ones are readable
// by their owner only.
bool createPrivateFolders(const std::string &folder);
// Writes bytes as the whole new content of path (owner-only, never through a
// link), and makes sure they reached the disk. On any failure the partial
// file is removed and the result is false.
bool writeWholeFile(const std::string &path, const std::string &bytes);
// Moves from over to in one step, replacing to.
bool replaceFile(const std::string &from, const std::string &to);
void removeFile(const std::string &path);
bool fileExists(const std::string &path);

#ifndef _WIN32
// The user's data folder by the XDG rules: XDG_DATA_HOME when it is an
// absolute path, else HOME followed by ".local/share"; empty when neither
// names one. The arguments are the two variables' values (null when unset).
std::string xdgDataHome(const char *xdgDataHomeValue, const char *homeValue);
// The guard's lock file: in XDG_RUNTIME_DIR when that is an absolute path,
// else beside the default state file.
std::string instanceLockPath(const char *runtimeDirValue, const std::string &dataHome);
#endif

} // namespace sorvath
