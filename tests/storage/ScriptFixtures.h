#pragma once

// Helpers for the script model tests: a fresh account database and rows
// written with plain SQL on the manager's main connection, so the model under
// test is only ever the reader or writer being checked.

#include "StorageFixtures.h"
#include "storage/DatabaseManager.h"
#include "support/SqlFixtures.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QSignalSpy>
#include <QTest>

namespace scripttest {

inline DatabaseManager *openFreshAccount(int userId)
{
    storagetest::removeAccount(userId);
    DatabaseManager *manager = DatabaseManager::instance();
    if (!manager->initialize(userId))
        qFatal("could not open the test account's database");
    return manager;
}

inline QSqlDatabase db()
{
    return tivra::test::sql::mainDb();
}

inline int addCategory(const QString &name, int cloudId = 0)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO categories (name, cloud_id) VALUES (:name, :cloud_id)"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":cloud_id"), cloudId);
    if (!q.exec())
        qFatal("fixture category insert failed");
    return q.lastInsertId().toInt();
}

// One scripts row; unset columns keep their table defaults unless named.
struct Row
{
    int categoryId = 1;
    QString title = QStringLiteral("t");
    QString plain;
    int sortOrder = 1;
    int cloudId = 0;
    QString keywords;
    QString hotkey;
    int itemType = 0;
    QVariant teamId;             // invalid: NULL
    QVariant jsonData;           // invalid: table default
    QString color;
    QString textColor;
};

inline int addRow(const Row &r)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "INSERT INTO scripts (category_id, title, plain_content, sort_order, cloud_id, match_keywords, hotkey, "
        "item_type, team_id, color, text_color%1) VALUES (:category_id, :title, :plain, :sort_order, :cloud_id, "
        ":keywords, :hotkey, :item_type, :team_id, :color, :text_color%2)")
                  .arg(r.jsonData.isValid() ? QStringLiteral(", json_data") : QString(),
                       r.jsonData.isValid() ? QStringLiteral(", :json_data") : QString()));
    q.bindValue(QStringLiteral(":category_id"), r.categoryId);
    q.bindValue(QStringLiteral(":title"), r.title);
    q.bindValue(QStringLiteral(":plain"), r.plain);
    q.bindValue(QStringLiteral(":sort_order"), r.sortOrder);
    q.bindValue(QStringLiteral(":cloud_id"), r.cloudId);
    q.bindValue(QStringLiteral(":keywords"), r.keywords);
    q.bindValue(QStringLiteral(":hotkey"), r.hotkey);
    q.bindValue(QStringLiteral(":item_type"), r.itemType);
    q.bindValue(QStringLiteral(":team_id"), r.teamId.isValid() ? r.teamId : QVariant(QMetaType(QMetaType::Int)));
    q.bindValue(QStringLiteral(":color"), r.color);
    q.bindValue(QStringLiteral(":text_color"), r.textColor);
    if (r.jsonData.isValid())
        q.bindValue(QStringLiteral(":json_data"), r.jsonData);
    if (!q.exec())
        qFatal("fixture script insert failed: %s", qPrintable(q.lastError().text()));
    return q.lastInsertId().toInt();
}

inline void exec(const QString &sql)
{
    QSqlQuery q(db());
    if (!q.exec(sql))
        qFatal("fixture statement failed: %s", qPrintable(q.lastError().text()));
}

inline QVariant value(const QString &sql)
{
    return tivra::test::sql::scalar(sql);
}

inline QList<int> ints(const QString &sql)
{
    QList<int> out;
    QSqlQuery q(db());
    if (q.exec(sql)) {
        while (q.next())
            out << q.value(0).toInt();
    }
    return out;
}

inline int count(const QString &where = QString())
{
    return value(QStringLiteral("SELECT COUNT(*) FROM scripts") + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toInt();
}

template<typename T>
QList<int> idsOf(const T &scripts)
{
    QList<int> out;
    for (const auto &s : scripts)
        out << s.id;
    return out;
}

} // namespace scripttest
