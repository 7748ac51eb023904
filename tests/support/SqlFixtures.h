#pragma once

// Statements with positional values on the open account's database (the main
// connection of DatabaseManager), for fixtures that write rows straight into
// the tables and read back exactly what the code under test wrote.

#include "storage/DatabaseManager.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QSignalSpy>
#include <QTest>

namespace tivra::test::sql {

inline QSqlDatabase mainDb()
{
    return DatabaseManager::instance()->database();
}

// Prepares sql on the main connection and binds the values in order.
inline QSqlQuery prepared(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(mainDb());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q;
}

// Runs one statement; on failure warns with `what` in front and returns false.
inline bool exec(const char *what, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q = prepared(sql, values);
    if (!q.exec()) {
        qWarning() << what << sql << q.lastError().text();
        return false;
    }
    return true;
}

// The first column of the first row, or an invalid QVariant.
inline QVariant scalar(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q = prepared(sql, values);
    if (q.exec() && q.next())
        return q.value(0);
    return QVariant();
}

// The first column of every row, a NULL written as nullText.
inline QStringList column(const QString &nullText, const QString &sql, const QVariantList &values = {})
{
    QStringList result;
    QSqlQuery q = prepared(sql, values);
    if (q.exec()) {
        while (q.next())
            result << (q.value(0).isNull() ? nullText : q.value(0).toString());
    }
    return result;
}

} // namespace tivra::test::sql
