#pragma once

// The state file: one line of compact JSON holding the last refresh, put in
// place by writing "<path>.tmp" beside it and moving that over the target.

#include "NotificationSnapshot.h"

#include <string>
#include <utility>

namespace sorvath {

// JSON string escaping on UTF-16 code units, without the quotes.
std::u16string jsonEscape(const std::u16string &text);
// An entry as its JSON object, UTF-8.
std::string platformEntryJson(const PlatformNotificationEntry &entry);
// The whole file, UTF-8, no line break at the end.
std::string stateFileText(const NotificationSnapshot &snapshot);

// True when the new text is in place under path. A file that could not be
// written whole never replaces the previous one, and no temporary file is
// left behind on failure.
bool writeStateFile(const std::string &path, const NotificationSnapshot &snapshot);

// The state file of a looping helper: rewritten only when what a refresh
// reports differs from the last text written (the time of the refresh
// aside), or when the file is gone. refreshedAtMs in the file is thus the
// time of the refresh that first saw what it holds.
class StateFileWriter
{
public:
    explicit StateFileWriter(std::string path) : m_path(std::move(path)) {}
    // True when the file holds what the snapshot reports.
    bool write(const NotificationSnapshot &snapshot);
    // Writes done (for tests).
    int writes() const { return m_writes; }

private:
    std::string m_path;
    std::string m_written; // what the last write reported, refreshedAtMs 0
    bool m_hasWritten = false;
    int m_writes = 0;
};

} // namespace sorvath
