#pragma once

// How a flag reads in a log line.
inline const char *boolText(bool value)
{
    return value ? "true" : "false";
}

// The message pattern of every log line.
inline constexpr char kLogMessagePattern[] =
    "[%{time yyyy-MM-dd hh:mm:ss.zzz}] [%{type}] %{if-category}%{category}: %{endif}%{message}";

// Starts the program's logging: the process-wide logger writes warnings and
// worse to "app.log" in the data folder (no console echo), the first line of
// the run is the start banner with the application version, and Qt's messages
// go to logMessageHandler from now on. Call once, right after the application
// object, organisation, application name and version are set and before
// anything else is read.
void setupLogging();
