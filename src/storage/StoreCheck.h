#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <optional>

// SQLite's whole-file check of a store ("PRAGMA quick_check"). It reads
// every page, so with a large library it is the longest step of opening the
// store. A start with a stored session knows the account's store early: the
// check then runs on a pool thread while the window is being built, and
// the store's opening takes its result instead of checking again.
struct StoreIntegrity
{
    bool executed = false;   // false: the statement failed (error says why)
    QSqlError error;
    bool sound = false;      // the check answered "ok"
    QString report;          // the check's first line when it was not "ok"

    // Runs the check on an open connection.
    static StoreIntegrity check(const QSqlDatabase &db);
};

namespace StoreCheckAhead {

// Starts the check of the store at path on a pool thread, with a connection
// of its own. Nothing happens for a missing or empty file.
void start(const QString &path);

// The result of the check started for path, once it has finished (waits for
// it), provided the file is still as the check left it; nothing otherwise
// (no check of that store, its connection could not be opened, or the file
// changed since), and the caller checks the store itself. A result is
// handed out once.
std::optional<StoreIntegrity> take(const QString &path);

} // namespace StoreCheckAhead
