#pragma once

// The state file: one line of compact JSON holding the last refresh, put in
// place by writing "<path>.tmp" beside it and moving that over the target.

#include "NotificationSnapshot.h"

#include <string>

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

} // namespace sorvath
