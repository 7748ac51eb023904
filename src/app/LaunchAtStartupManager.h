#pragma once

#include "platform/Platform.h"

#include <QString>

// Starting the program when the user logs on: a log-on task named
// "Tivra_AutoStart" that runs the program with "--autostart" (Windows: a
// scheduled task through the task scheduler tool; Linux: an XDG autostart
// entry), kept through the platform layer's LogonTask.
//
// Static operations only; one process-wide recursive mutex serialises them,
// so the refresh that start-up runs on a pool thread and a change from the
// settings page never work on the task at the same time.
class LaunchAtStartupManager
{
public:
    using SchtasksRunResult = tivra::platform::LogonTask::Run;

    static constexpr const char *kTaskName = "Tivra_AutoStart";
    static constexpr const char *kDelay = "0000:15";
    // Nothing the program does needs elevation; a task with the highest run
    // level would start a user-replaceable file with administrator rights.
    static constexpr const char *kRunLevel = "LIMITED";

    static bool isSupported();
    // The task exists.
    static bool isEnabled();
    // Creates or deletes the task; true when a query afterwards confirms the
    // wanted state (deleting a task that is not there counts as done).
    static bool setEnabled(bool enable);
    // Brings the task in line with "General/launchAtStartup" and writes it
    // again when it no longer starts this program; true when the task is in
    // the wanted state.
    static bool syncWithSettings();

    // Where the task tool lives (the autostart folder on Linux); empty when
    // there is none.
    static QString schtasksPath();
    // The quoted path of this program followed by " --autostart"; empty when
    // the program's own file cannot be found.
    static QString taskCommand();
    // The same for a given program path (exposed for tests).
    static QString taskCommandFor(const QString &programPath);

private:
    static bool isEnabledLocked();
    static bool setEnabledLocked(bool enable);
};
