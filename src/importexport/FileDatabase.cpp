#include "importexport/FileDatabase.h"

#include <QFile>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>

namespace filedb {

bool hasSqliteHeader(const QString &path)
{
    QFile file(path);
    return !path.isEmpty() && file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16);
}

bool openReadOnly(const QString &name, const QString &path, QString *error)
{
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA query_only = 1"));
    q.exec(QStringLiteral("PRAGMA trusted_schema = OFF"));
    return true;
}

void releaseLater(const QString &name)
{
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QTimer::singleShot(500, [name] {
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
    });
}

QString idList(const QList<int> &ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

bool readCategories(const QSqlDatabase &db, const QList<int> &ids, QJsonArray *categories, QString *error)
{
    QString sql = QStringLiteral(
        "SELECT c.id, c.name, c.color, c.sort_order, c.created_at, c.updated_at, c.cloud_id, c.team_id, c.group_id, "
        "g.cloud_id AS group_cloud_id, g.name AS group_name FROM categories c LEFT JOIN category_groups g ON g.id = "
        "c.group_id");
    if (!ids.isEmpty())
        sql += QStringLiteral(" WHERE c.id IN (") + idList(ids) + QLatin1Char(')');
    sql += QStringLiteral(" ORDER BY c.sort_order, c.id");
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        categories->append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toInt()},
            {QStringLiteral("product"), QStringLiteral("tivra")},
            {QStringLiteral("name"), q.value(1).toString()},
            {QStringLiteral("color"), q.value(2).toString()},
            {QStringLiteral("sort_order"), q.value(3).toInt()},
            {QStringLiteral("created_at"), q.value(4).toString()},
            {QStringLiteral("updated_at"), q.value(5).toString()},
            {QStringLiteral("cloud_id"), q.value(6).toInt()},
            {QStringLiteral("team_id"), q.value(7).isNull() ? QJsonValue() : QJsonValue(q.value(7).toInt())},
            {QStringLiteral("group_id"), q.value(8).toInt()},
            {QStringLiteral("group_cloud_id"), q.value(9).toInt()},
            {QStringLiteral("group_name"), q.value(10).toString()}});
    }
    return true;
}

bool readPhrases(const QSqlDatabase &db, QJsonArray *phrases, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, cloud_id, content, sort_order, created_at, updated_at FROM "
                               "frequent_phrases ORDER BY sort_order, id"))) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        phrases->append(QJsonObject{{QStringLiteral("id"), q.value(0).toInt()},
                                    {QStringLiteral("cloud_id"), q.value(1).toInt()},
                                    {QStringLiteral("content"), q.value(2).toString()},
                                    {QStringLiteral("sort_order"), q.value(3).toInt()},
                                    {QStringLiteral("created_at"), q.value(4).toString()},
                                    {QStringLiteral("updated_at"), q.value(5).toString()}});
    }
    return true;
}

} // namespace filedb
