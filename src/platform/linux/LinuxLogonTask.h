#pragma once

// The log-on start on Linux: an XDG autostart entry "<name>.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), in place of the
// Windows task scheduler. The results mimic the scheduler tool's runs: a
// query of a missing entry "exits" with 1, a removal of a missing one too.

#include "platform/Platform.h"

namespace tivra::platform {

class LinuxLogonTask : public LogonTask
{
public:
    // The autostart folder, created on demand; empty when it cannot be made.
    QString toolPath() override;
    // Exit 0 when the entry exists; with definition, stdOut is its content.
    Run query(const QString &name, bool definition) override;
    // Writes the entry atomically. command: a double-quoted program path and
    // its arguments ("\"/path/to/tivra\" --autostart"); delay "mmmm:ss".
    // The run level has no counterpart here and is ignored.
    Run createOnLogon(const QString &name, const QString &command, const QString &delay,
                      const QString &runLevel) override;
    Run remove(const QString &name) override;

    // The autostart folder without creating it.
    static QString autostartFolder();
    // The Exec value of a desktop entry for a command given as a quoted path
    // and arguments; empty when the command cannot be written as one line.
    static QString execValue(const QString &command);
    // Seconds of a "mmmm:ss" delay; -1 when malformed.
    static int delaySeconds(const QString &delay);

private:
    static bool isValidName(const QString &name);
};

} // namespace tivra::platform
