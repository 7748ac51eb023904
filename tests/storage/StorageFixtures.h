#pragma once

// Helpers for storage tests: build database files from SQL and inspect them
// through connections of their own, independent of DatabaseManager.

#include "core/Global.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace storagetest {

inline QString databasePath(int userId)
{
    return Global::getDatabasePath(userId, QString());
}

// Removes the account's folder so the next open starts from nothing.
inline void removeAccount(int userId)
{
    const QString path = databasePath(userId);
    if (!path.isEmpty())
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
}

// Runs fn on a private connection to the file, then closes it.
inline bool withFile(const QString &path, const std::function<bool(QSqlDatabase &)> &fn)
{
    static int counter = 0;
    const QString name = QStringLiteral("storagetest_%1").arg(++counter);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            ok = fn(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Executes the statements in order on the file; fails the test on error.
inline bool execOnFile(const QString &path, const QStringList &statements)
{
    return withFile(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        for (const QString &sql : statements) {
            if (!q.exec(sql)) {
                qWarning() << "fixture statement failed:" << sql << q.lastError().text();
                return false;
            }
        }
        return true;
    });
}

inline QVariant scalar(const QString &path, const QString &sql)
{
    QVariant result;
    withFile(path, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            result = q.value(0);
        return true;
    });
    return result;
}

// Column `index` of every row the statement returns on the connection.
inline QStringList columnValues(QSqlDatabase db, const QString &sql, int index = 0)
{
    QStringList result;
    QSqlQuery q(db);
    if (q.exec(sql)) {
        while (q.next())
            result << q.value(index).toString();
    }
    return result;
}

inline QStringList column(const QString &path, const QString &sql)
{
    QStringList result;
    withFile(path, [&](QSqlDatabase &db) {
        result = columnValues(db, sql);
        return true;
    });
    return result;
}

inline QStringList columnsOf(const QString &path, const QString &table)
{
    QStringList result;
    withFile(path, [&](QSqlDatabase &db) {
        result = columnValues(db, QStringLiteral("PRAGMA table_info(%1)").arg(table), 1);
        return true;
    });
    return result;
}

// Names of the tables and indexes in the file, sorted.
inline QStringList schemaObjects(const QString &path, const QString &type)
{
    QStringList names = column(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='%1' AND name NOT "
                                                    "LIKE 'sqlite_%' ORDER BY name")
                                         .arg(type));
    return names;
}

// Runs one statement on the manager's main connection and returns the first
// column of every row.
inline QStringList mainColumn(QSqlDatabase db, const QString &sql)
{
    return columnValues(db, sql);
}

} // namespace storagetest
