#include "storage/ClipHistoryStore.h"

#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QChar kListSeparator(0x1F);

} // namespace

bool ClipHistoryStore::acquireDatabase(QSqlDatabase &db)
{
    DatabaseManager *manager = DatabaseManager::instance();
    if (!manager || !manager->isInitialized())
        return false;
    db = manager->database();
    return db.isOpen();
}

// ---------------------------------------------------------------- payloads ---

QString ClipHistoryStore::joinFileList(const QStringList &names)
{
    return names.join(kListSeparator);
}

QStringList ClipHistoryStore::splitFileList(const QString &payload)
{
    if (payload.contains(kListSeparator))
        return payload.split(kListSeparator, Qt::SkipEmptyParts);
    return payload.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QString ClipHistoryStore::buildMixedPayload(const QString &text, const QStringList &images)
{
    QJsonArray names;
    for (const QString &image : images) {
        if (!image.isEmpty())
            names.append(image);
    }
    QJsonObject object;
    object.insert(QStringLiteral("text"), text);
    object.insert(QStringLiteral("images"), names);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool ClipHistoryStore::parseMixedPayload(const QString &payload, QString *text, QStringList *images)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    if (text)
        *text = object.value(QStringLiteral("text")).toString();
    if (images) {
        images->clear();
        const QJsonArray names = object.value(QStringLiteral("images")).toArray();
        for (const QJsonValue &name : names) {
            const QString value = name.toString();
            if (!value.isEmpty())
                images->append(value);
        }
    }
    return true;
}

QStringList ClipHistoryStore::payloadFiles(int kind, const QString &payload)
{
    if (kind == ClipHistoryItem::Images)
        return splitFileList(payload);
    if (kind == ClipHistoryItem::Mixed) {
        QStringList images;
        if (parseMixedPayload(payload, nullptr, &images))
            return images;
    }
    return QStringList();
}

// ------------------------------------------------------------------ folder ---

QString ClipHistoryStore::clipImagesDir()
{
    ImageFileManager *images = ImageFileManager::instance();
    const QString imageDirectory = images ? images->getImageDirectory() : QString();
    if (imageDirectory.isEmpty())
        return QString();
    QDir parent(imageDirectory);
    if (!parent.cdUp())
        return QString();
    const QString path = parent.absoluteFilePath(QStringLiteral("clip_images"));
    QDir().mkpath(path);
    return path;
}

void ClipHistoryStore::removeImageFile(const QString &name)
{
    // Only bare names are files of the folder; paths belong to the user.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return;
    const QString folder = clipImagesDir();
    if (folder.isEmpty())
        return;
    QFile::remove(folder + QLatin1Char('/') + name);
}

void ClipHistoryStore::removeUnreferencedFiles(const QStringList &candidates)
{
    if (candidates.isEmpty())
        return;
    // Digest names make it common for two entries (an image and a text with
    // the same picture) to share one file: keep what is still named.
    const QStringList stillNamed = referencedImageFiles();
    const QSet<QString> keep(stillNamed.cbegin(), stillNamed.cend());
    for (const QString &name : candidates) {
        if (!keep.contains(name))
            removeImageFile(name);
    }
}

// ------------------------------------------------------------------ writes ---

bool ClipHistoryStore::recordEntry(int kind, const QString &payload, const QString &dedupeKey)
{
    if (payload.isEmpty() || dedupeKey.isEmpty())
        return false;
    if (kind == ClipHistoryItem::Text && payload.size() > kMaxTextLength)
        return false;
    if (kind == ClipHistoryItem::Mixed) {
        QString text;
        if (!parseMixedPayload(payload, &text, nullptr) || text.size() > kMaxTextLength)
            return false;
    }
    QSqlDatabase db;
    if (!acquireDatabase(db))
        return false;

    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE clip_history SET payload = :payload, copied_at = CURRENT_TIMESTAMP "
                                  "WHERE kind = :kind AND dedupe_key = :dedupe_key"));
    update.bindValue(QStringLiteral(":payload"), payload);
    update.bindValue(QStringLiteral(":kind"), kind);
    update.bindValue(QStringLiteral(":dedupe_key"), dedupeKey);
    if (update.exec() && update.numRowsAffected() > 0) {
        trimToLimit(db);
        return true;
    }

    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO clip_history (kind, payload, dedupe_key, copied_at) "
                                  "VALUES (:kind, :payload, :dedupe_key, CURRENT_TIMESTAMP)"));
    insert.bindValue(QStringLiteral(":kind"), kind);
    insert.bindValue(QStringLiteral(":payload"), payload);
    insert.bindValue(QStringLiteral(":dedupe_key"), dedupeKey);
    if (!insert.exec()) {
        qWarning() << "ClipHistoryStore::recordEntry - 插入失败:" << insert.lastError().text();
        return false;
    }
    trimToLimit(db);
    return true;
}

void ClipHistoryStore::trimToLimit(QSqlDatabase &db)
{
    QStringList dropped;
    QSqlQuery select(db);
    select.prepare(QStringLiteral("SELECT kind, payload FROM clip_history WHERE id NOT IN (  SELECT id FROM "
                                  "clip_history ORDER BY copied_at DESC, id DESC LIMIT :limit)"));
    select.bindValue(QStringLiteral(":limit"), kMaxEntries);
    if (select.exec()) {
        while (select.next())
            dropped << payloadFiles(select.value(0).toInt(), select.value(1).toString());
    } else {
        qWarning() << "ClipHistoryStore::trimToLimit - 查询淘汰图片失败:" << select.lastError().text();
    }

    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM clip_history WHERE id NOT IN (  SELECT id FROM clip_history "
                                  "ORDER BY copied_at DESC, id DESC LIMIT :limit)"));
    remove.bindValue(QStringLiteral(":limit"), kMaxEntries);
    if (!remove.exec()) {
        qWarning() << "ClipHistoryStore::trimToLimit - 清理超限历史失败:" << remove.lastError().text();
        return;
    }
    removeUnreferencedFiles(dropped);
}

bool ClipHistoryStore::removeEntry(int id)
{
    if (id < 1)
        return false;
    QSqlDatabase db;
    if (!acquireDatabase(db))
        return false;

    QStringList owned;
    QSqlQuery select(db);
    select.prepare(QStringLiteral("SELECT kind, payload FROM clip_history WHERE id = :id"));
    select.bindValue(QStringLiteral(":id"), id);
    if (select.exec() && select.next())
        owned = payloadFiles(select.value(0).toInt(), select.value(1).toString());

    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM clip_history WHERE id = :id"));
    remove.bindValue(QStringLiteral(":id"), id);
    if (!remove.exec())
        return false;
    removeUnreferencedFiles(owned);
    return true;
}

bool ClipHistoryStore::clear()
{
    QSqlDatabase db;
    if (!acquireDatabase(db))
        return false;
    const QStringList owned = referencedImageFiles();
    QSqlQuery remove(db);
    if (!remove.exec(QStringLiteral("DELETE FROM clip_history")))
        return false;
    for (const QString &name : owned)
        removeImageFile(name);

    const QString folder = clipImagesDir();
    if (!folder.isEmpty()) {
        QDir dir(folder);
        const QStringList files = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QString &file : files)
            dir.remove(file);
    }
    return true;
}

// ------------------------------------------------------------------- reads ---

QStringList ClipHistoryStore::referencedImageFiles()
{
    QStringList names;
    QSqlDatabase db;
    if (!acquireDatabase(db))
        return names;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT kind, payload FROM clip_history WHERE kind = :image OR kind = :mixed"));
    query.bindValue(QStringLiteral(":image"), int(ClipHistoryItem::Images));
    query.bindValue(QStringLiteral(":mixed"), int(ClipHistoryItem::Mixed));
    if (!query.exec())
        return names;
    while (query.next())
        names << payloadFiles(query.value(0).toInt(), query.value(1).toString());
    return names;
}

QList<ClipHistoryItem> ClipHistoryStore::recentEntries(int limit)
{
    QList<ClipHistoryItem> items;
    if (limit < 1)
        return items;
    QSqlDatabase db;
    if (!acquireDatabase(db))
        return items;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, kind, payload, dedupe_key, copied_at FROM clip_history "
                                 "ORDER BY copied_at DESC, id DESC LIMIT :limit"));
    query.bindValue(QStringLiteral(":limit"), limit);
    if (!query.exec())
        return items;
    while (query.next()) {
        ClipHistoryItem item;
        item.id = query.value(0).toInt();
        item.kind = query.value(1).toInt();
        item.payload = query.value(2).toString();
        item.dedupeKey = query.value(3).toString();
        item.copiedAt = query.value(4).toDateTime();
        items.append(item);
    }
    return items;
}
