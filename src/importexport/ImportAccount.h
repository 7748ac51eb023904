#pragma once

#include <QString>

#include <functional>

// What the file readers and writers need to know of the signed-in account:
// whether someone is signed in, the account type, the team and its name.
// Read from CloudService; tests can put another source in its place.
struct ImportAccount
{
    bool loggedIn = false;
    QString accountType;
    int teamId = 0;
    QString teamName; // trimmed
    QString username;
    int userId = 0;

    static ImportAccount current();
    // Replaces the source of current(); an empty function restores the
    // cloud service.
    static void setSourceForTesting(std::function<ImportAccount()> source);
};
