#pragma once

#include "platform/Types.h"

#include <QString>

// The program's version: sent as "X-App-Version", shown on the login page,
// written in the log banner and set as the application version at start-up.
QString appVersion();

// An ordinary top-level application window: valid, visible, not minimised,
// without owner, not a tool window, with a caption or border bit in its style.
// Used to tell a chat client's main window from its pop-ups.
bool isTopLevelAppWindow(tivra::platform::WindowId window);
