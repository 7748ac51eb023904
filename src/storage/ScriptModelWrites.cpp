// ScriptModel: writes of single scripts, and the local side of cloud deletes.

#include "storage/ScriptModel.h"

#include "cloud/sync/ScriptSyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "core/Global.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "storage/PendingScriptUploads.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

namespace {

// A record's text as a bound value: never SQL NULL (title is NOT NULL, and
// readers treat NULL and the empty text alike).
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QVariant teamValue(int teamId)
{
    return teamId >= 1 ? QVariant(teamId) : QVariant(QMetaType(QMetaType::Int));
}

// The values every insert and full update binds from the record.
void bindRecord(QSqlQuery &q, const Script &s)
{
    q.bindValue(QStringLiteral(":category_id"), s.categoryId);
    q.bindValue(QStringLiteral(":title"), text(s.title));
    q.bindValue(QStringLiteral(":plain_content"), text(s.plainContent));
    // Picture names reach the store only as stored image names.
    const QString jsonData = s.jsonData.isNull() ? s.jsonData : ImageFileManager::withStoredImageNamesOnly(s.jsonData);
    q.bindValue(QStringLiteral(":json_data"), text(jsonData));
    q.bindValue(QStringLiteral(":image_files"), text(s.imageFiles));
    q.bindValue(QStringLiteral(":color"), text(s.color));
    q.bindValue(QStringLiteral(":text_color"), text(s.textColor));
    q.bindValue(QStringLiteral(":sort_order"), s.sortOrder);
    q.bindValue(QStringLiteral(":item_type"), s.itemType);
    q.bindValue(QStringLiteral(":hotkey"), text(s.hotkey));
    q.bindValue(QStringLiteral(":match_keywords"), Global::joinTags(s.matchKeywords));
    q.bindValue(QStringLiteral(":attachment_file"), text(s.attachmentFile));
}

QString nowText()
{
    // The same clock and form as SQLite's CURRENT_TIMESTAMP (UTC), so one
    // column never mixes two time zones.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Text of HTML produced by contentToHtml: entities decoded, "<br>" (and block
// ends) as line feeds, other tags dropped. Images named by a stored image
// name in data-filename are kept as image pieces, in place.
struct HtmlContent
{
    QString plainText;
    QJsonArray items;
    QString imageFiles;
    bool hasImages = false;
};

QString decodeEntities(const QString &in)
{
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        if (c != QLatin1Char('&')) {
            out.append(c);
            continue;
        }
        const qsizetype end = in.indexOf(QLatin1Char(';'), i + 1);
        if (end < 0 || end - i > 10) {
            out.append(c);
            continue;
        }
        const QString entity = in.mid(i + 1, end - i - 1);
        QString decoded;
        if (entity == QLatin1String("lt"))
            decoded = QStringLiteral("<");
        else if (entity == QLatin1String("gt"))
            decoded = QStringLiteral(">");
        else if (entity == QLatin1String("amp"))
            decoded = QStringLiteral("&");
        else if (entity == QLatin1String("quot"))
            decoded = QStringLiteral("\"");
        else if (entity == QLatin1String("apos"))
            decoded = QStringLiteral("'");
        else if (entity == QLatin1String("nbsp"))
            decoded = QString(QChar(0x00A0));
        else if (entity.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                ? entity.mid(2).toUInt(&ok, 16)
                : entity.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t cp = code;
                decoded = QString::fromUcs4(&cp, 1);
            }
        }
        if (decoded.isEmpty()) {
            out.append(c);
            continue;
        }
        out.append(decoded);
        i = end;
    }
    return out;
}

QString attributeValue(const QString &tag, const QString &attribute)
{
    const QString key = attribute + QStringLiteral("=\"");
    const qsizetype start = tag.indexOf(key, 0, Qt::CaseInsensitive);
    if (start < 0)
        return QString();
    const qsizetype from = start + key.size();
    const qsizetype end = tag.indexOf(QLatin1Char('"'), from);
    if (end < 0)
        return QString();
    return decodeEntities(tag.mid(from, end - from));
}

HtmlContent contentFromHtml(const QString &html)
{
    HtmlContent result;
    QString pending;
    auto flushText = [&]() {
        if (!pending.isEmpty())
            result.items.append(Global::textItemJson(pending));
        result.plainText += pending;
        pending.clear();
    };
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c != QLatin1Char('<')) {
            const qsizetype next = html.indexOf(QLatin1Char('<'), i);
            const qsizetype end = next < 0 ? html.size() : next;
            pending += decodeEntities(html.mid(i, end - i));
            i = end;
            continue;
        }
        const qsizetype close = html.indexOf(QLatin1Char('>'), i);
        if (close < 0) { // a lone "<" is text
            pending += decodeEntities(html.mid(i));
            break;
        }
        const QString tag = html.mid(i + 1, close - i - 1).trimmed();
        const QString name = tag.section(QRegularExpression(QStringLiteral("[\\s/]")), 0, 0, QString::SectionSkipEmpty)
                                 .toLower();
        if (name == QLatin1String("br")) {
            pending += QLatin1Char('\n');
        } else if (tag.startsWith(QLatin1Char('/'))
                   && (name == QLatin1String("p") || name == QLatin1String("div"))) {
            pending += QLatin1Char('\n');
        } else if (name == QLatin1String("img")) {
            const QString file = attributeValue(tag, QStringLiteral("data-filename"));
            if (ImageFileManager::isStoredImageName(file)) {
                flushText();
                QJsonObject image;
                image.insert(QStringLiteral("type"), 2);
                image.insert(QStringLiteral("value"), file);
                result.items.append(image);
                result.imageFiles += file + QLatin1Char('|');
                result.hasImages = true;
            }
        }
        i = close + 1;
    }
    flushText();
    result.plainText = result.plainText.trimmed();
    return result;
}

} // namespace

bool ScriptModel::isCurrentUser(int userId) const
{
    return userId == currentUserId();
}

// ---- Category cloud id lookup ----

int ScriptModel::lookupCloudCategoryId(const char *operation, int categoryId, bool positional)
{
    if (!m_databaseManager)
        return 0;
    if (!positional && categoryId < 1)
        return 0;
    QSqlQuery q(m_databaseManager->database());
    if (positional) {
        q.prepare(QStringLiteral("SELECT cloud_id FROM categories WHERE id = ?"));
        q.addBindValue(categoryId);
    } else {
        q.prepare(QStringLiteral("SELECT cloud_id FROM categories WHERE id = :id"));
        q.bindValue(QStringLiteral(":id"), categoryId);
    }
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << QStringLiteral("ScriptModel::%1 - 无法获取分类云端ID，分类ID:").arg(QLatin1String(operation))
                             << categoryId;
        return 0;
    }
    return q.value(0).toInt();
}

// ---- Inserts ----

bool ScriptModel::insertScriptRow(const char *operation, const Script &script, int cloudId, int cloudCategoryId,
                                  const QString &createdAt, const QString &updatedAt)
{
    m_lastError.clear();
    if (!m_databaseManager)
        return false;
    const bool serverTimes = !createdAt.isEmpty() && !updatedAt.isEmpty();
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral(
                  "INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, text_color, "
                  "sort_order, item_type, hotkey, match_keywords, attachment_file, cloud_id, cloud_category_id, "
                  "team_id, created_at, updated_at) VALUES (:category_id, :title, :plain_content, :json_data, "
                  ":image_files, :color, :text_color, :sort_order, :item_type, :hotkey, :match_keywords, "
                  ":attachment_file, :cloud_id, :cloud_category_id, :team_id, %1)")
                  .arg(serverTimes ? QStringLiteral(":created_at, :updated_at")
                                   : QStringLiteral("CURRENT_TIMESTAMP, CURRENT_TIMESTAMP")));
    bindRecord(q, script);
    q.bindValue(QStringLiteral(":cloud_id"), cloudId);
    q.bindValue(QStringLiteral(":cloud_category_id"), cloudCategoryId);
    q.bindValue(QStringLiteral(":team_id"), teamValue(script.teamId));
    if (serverTimes) {
        q.bindValue(QStringLiteral(":created_at"), createdAt);
        q.bindValue(QStringLiteral(":updated_at"), updatedAt);
    }
    const bool written = runOwnWrite({}, {script.categoryId}, [&q] { return q.exec(); });
    if (!written) {
        const QSqlError error = q.lastError();
        qCritical().noquote() << QStringLiteral("ScriptModel::%1 - 本地保存失败!").arg(QLatin1String(operation));
        qCritical().noquote() << QStringLiteral("ScriptModel::%1 - 错误信息:").arg(QLatin1String(operation))
                              << error.text();
        qCritical().noquote() << QStringLiteral("ScriptModel::%1 - 错误代码:").arg(QLatin1String(operation))
                              << error.nativeErrorCode();
        qCritical().noquote() << QStringLiteral("ScriptModel::%1 - 驱动程序错误:").arg(QLatin1String(operation))
                              << error.driverText();
        m_lastError = tr("保存话术失败");
        return false;
    }
    noteScriptsChanged({q.lastInsertId().toInt()});
    return true;
}

bool ScriptModel::addScript(const Script &script)
{
    const int cloudCategoryId = lookupCloudCategoryId("addScript", script.categoryId, true);
    return insertScriptRow("addScript", script, script.cloudId, cloudCategoryId, QString(), QString());
}

bool ScriptModel::addScriptLocalOnly(const Script &script, int cloudId)
{
    if (cloudId < 1) {
        qCritical() << "ScriptModel::addScriptLocalOnly - 无效的云端ID:" << cloudId;
        m_lastError = tr("保存话术失败");
        return false;
    }
    const int cloudCategoryId = lookupCloudCategoryId("addScriptLocalOnly", script.categoryId, false);
    return insertScriptRow("addScriptLocalOnly", script, cloudId, cloudCategoryId, QString(), QString());
}

bool ScriptModel::addScriptLocalOnlyWithServerTime(const Script &script, int cloudId, const QString &createdAt,
                                                   const QString &updatedAt)
{
    if (cloudId < 1) {
        qCritical() << "ScriptModel::addScriptLocalOnlyWithServerTime - 无效的云端ID:" << cloudId;
        m_lastError = tr("保存话术失败");
        return false;
    }
    if (createdAt.isEmpty() || updatedAt.isEmpty())
        return addScriptLocalOnly(script, cloudId);
    const int cloudCategoryId = lookupCloudCategoryId("addScriptLocalOnlyWithServerTime", script.categoryId, false);
    return insertScriptRow("addScriptLocalOnlyWithServerTime", script, cloudId, cloudCategoryId, createdAt,
                           updatedAt);
}

bool ScriptModel::insertScriptAtPosition(int categoryId, const QString &title, const QString &htmlContent,
                                         const QString &color, int sortOrder, int itemType)
{
    if (!m_databaseManager)
        return false;
    const HtmlContent content = contentFromHtml(htmlContent);
    QString jsonData;
    QString imageFiles;
    if (content.hasImages) {
        jsonData = QString::fromUtf8(QJsonDocument(content.items).toJson(QJsonDocument::Indented));
        imageFiles = content.imageFiles;
    } else {
        jsonData = Global::textToContentJson(content.plainText);
    }

    // Opening the gap and inserting are one unit: a failed insert leaves the
    // other rows where they were. A savepoint nests inside a caller's
    // transaction as well.
    QSqlDatabase db = m_databaseManager->database();
    QSqlQuery sp(db);
    if (!sp.exec(QStringLiteral("SAVEPOINT insert_script_at_position"))) {
        qWarning() << "ScriptModel::insertScriptAtPosition - 开始事务失败:" << sp.lastError().text();
        return false;
    }
    auto rollback = [&db]() {
        QSqlQuery r(db);
        r.exec(QStringLiteral("ROLLBACK TO insert_script_at_position"));
        r.exec(QStringLiteral("RELEASE insert_script_at_position"));
    };

    QSqlQuery count(db);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE category_id = :category_id AND sort_order = :sort_order"));
    count.bindValue(QStringLiteral(":category_id"), categoryId);
    count.bindValue(QStringLiteral(":sort_order"), sortOrder);
    const bool taken = count.exec() && count.next() && count.value(0).toInt() > 0;
    count.finish();
    if (taken) {
        QSqlQuery shift(db);
        shift.prepare(QStringLiteral("UPDATE scripts SET sort_order = sort_order + 1, updated_at = CURRENT_TIMESTAMP "
                                     "WHERE category_id = :category_id AND sort_order >= :sort_order"));
        shift.bindValue(QStringLiteral(":category_id"), categoryId);
        shift.bindValue(QStringLiteral(":sort_order"), sortOrder);
        if (!shift.exec()) {
            qWarning() << "ScriptModel::insertScriptAtPosition - 重排序失败:" << shift.lastError().text();
            rollback();
            return false;
        }
    }

    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, text_color, "
        "sort_order, item_type, match_keywords, created_at, updated_at) VALUES (:category_id, :title, "
        ":plain_content, :json_data, :image_files, :color, :text_color, :sort_order, :item_type, :match_keywords, "
        "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"));
    q.bindValue(QStringLiteral(":category_id"), categoryId);
    q.bindValue(QStringLiteral(":title"), text(title));
    q.bindValue(QStringLiteral(":plain_content"), text(content.plainText));
    q.bindValue(QStringLiteral(":json_data"), jsonData);
    q.bindValue(QStringLiteral(":image_files"), text(imageFiles));
    q.bindValue(QStringLiteral(":color"), text(color));
    q.bindValue(QStringLiteral(":text_color"), QVariant(QMetaType(QMetaType::QString)));
    q.bindValue(QStringLiteral(":sort_order"), sortOrder);
    q.bindValue(QStringLiteral(":item_type"), itemType);
    q.bindValue(QStringLiteral(":match_keywords"), QStringLiteral(""));
    if (!q.exec()) {
        qWarning() << "ScriptModel::insertScriptAtPosition - 插入失败:" << q.lastError().text();
        rollback();
        return false;
    }
    QSqlQuery release(db);
    if (!release.exec(QStringLiteral("RELEASE insert_script_at_position"))) {
        qWarning() << "ScriptModel::insertScriptAtPosition - 提交事务失败:" << release.lastError().text();
        rollback();
        return false;
    }
    noteCategoriesChanged({categoryId});
    return true;
}

// ---- Updates ----

bool ScriptModel::updateScript(const Script &script)
{
    m_lastError.clear();
    const Script stored = getScriptById(script.id);
    if (stored.id < 1 || !m_databaseManager) {
        qCritical() << "ScriptModel::updateScript - 无法找到要修改的话术，ID:" << script.id;
        m_lastError = tr("话术不存在或已被删除");
        return false;
    }

    // A record without a cloud id must not detach a row that has one: the
    // next save would create a duplicate in the cloud.
    int cloudId = stored.cloudId;
    if (script.cloudId > 0) {
        if (stored.cloudId > 0 && script.cloudId != stored.cloudId)
            qWarning() << "ScriptModel::updateScript - 云端ID与本地记录不一致，使用新值 id:" << script.id
                       << "stored:" << stored.cloudId << "given:" << script.cloudId;
        cloudId = script.cloudId;
    } else if (stored.cloudId > 0) {
        qWarning() << "ScriptModel::updateScript - 参数缺少云端ID，保留已存储的云端ID id:" << script.id
                   << "cloud_id:" << stored.cloudId;
    }

    // The local write and the mark "not yet in the cloud" are one unit: a
    // process that ends during the cloud save leaves an edit that the next
    // sync uploads before it downloads anything, and that no download
    // overwrites meanwhile. The mark goes when the cloud has taken the edit.
    QSqlDatabase db = m_databaseManager->database();
    const bool written = runOwnWrite({script.id}, {script.categoryId}, [&] {
        QSqlQuery unit(db);
        if (!unit.exec(QStringLiteral("SAVEPOINT update_script"))) {
            qCritical() << "ScriptModel::updateScript - 开始事务失败:" << unit.lastError().text();
            m_lastError = tr("保存话术失败");
            return false;
        }
        auto rollback = [&db]() {
            QSqlQuery r(db);
            r.exec(QStringLiteral("ROLLBACK TO update_script"));
            r.exec(QStringLiteral("RELEASE update_script"));
        };
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "UPDATE scripts SET category_id = :category_id, title = :title, plain_content = :plain_content, "
            "json_data = :json_data, image_files = :image_files, color = :color, text_color = :text_color, "
            "sort_order = :sort_order, item_type = :item_type, hotkey = :hotkey, match_keywords = :match_keywords, "
            "attachment_file = :attachment_file, cloud_id = :cloud_id, updated_at = CURRENT_TIMESTAMP WHERE id = :id"));
        bindRecord(q, script);
        q.bindValue(QStringLiteral(":cloud_id"), cloudId);
        q.bindValue(QStringLiteral(":id"), script.id);
        if (!q.exec()) {
            rollback();
            const QSqlError error = q.lastError();
            qCritical() << "ScriptModel::updateScript - 本地数据库更新失败!";
            qCritical() << "ScriptModel::updateScript - 错误信息:" << error.text();
            qCritical() << "ScriptModel::updateScript - 错误代码:" << error.nativeErrorCode();
            qCritical() << "ScriptModel::updateScript - 驱动程序错误:" << error.driverText();
            qCritical() << "ScriptModel::updateScript - 本地更新失败";
            m_lastError = tr("保存话术失败");
            return false;
        }
        if (q.numRowsAffected() == 0) {
            rollback();
            qCritical() << "ScriptModel::updateScript - 未找到要更新的话术记录! 话术ID:" << script.id
                        << "可能原因: 话术不存在或已被删除";
            qCritical() << "ScriptModel::updateScript - 本地更新失败";
            m_lastError = tr("话术不存在或已被删除");
            return false;
        }
        const bool marked = !m_syncService || PendingScriptUploads::record(db, script.id, QString());
        QSqlQuery release(db);
        if (!marked || !release.exec(QStringLiteral("RELEASE update_script"))) {
            rollback();
            qCritical() << "ScriptModel::updateScript - 提交事务失败:" << release.lastError().text();
            m_lastError = tr("保存话术失败");
            return false;
        }
        return true;
    });
    if (!written) {
        if (m_lastError.isEmpty())
            m_lastError = tr("保存话术失败");
        return false;
    }
    // The write is done; whatever happens in the cloud, searches must see it.
    noteScriptsChanged({script.id});

    const Script updated = getScriptById(script.id);
    if (updated.id < 1) {
        qCritical() << "ScriptModel::updateScript - 无法获取更新后的话术信息!";
        qCritical() << "ScriptModel::updateScript - 本地更新失败";
        m_lastError = tr("保存话术失败");
        return false;
    }
    if (!m_syncService) {
        qWarning() << "ScriptModel::updateScript - SyncService未设置，跳过云端同步";
        return true;
    }

    const int userId = currentUserId();
    const bool accepted = m_syncService->saveScriptToCloud(updated);
    noteScriptsChanged({script.id});
    if (!isCurrentUser(userId)) {
        // The account changed during the wait: this result belongs to the
        // previous account and is not reported as this one's.
        qWarning() << "ScriptModel::updateScript - 等待云端期间用户已切换，忽略结果";
        m_lastError = tr("用户已切换，操作已取消");
        return false;
    }
    if (!accepted) {
        qCritical() << "ScriptModel::updateScript - 云端同步失败!";
        qWarning() << "ScriptModel::updateScript - 云端同步失败，但本地已保存";
        QString reason;
        if (ScriptSyncHandler *handler = m_syncService->scriptSyncHandler())
            reason = handler->lastError();
        m_lastError = reason.isEmpty() ? tr("云端同步失败，但本地已保存")
                                       : tr("云端同步失败，但本地已保存：%1").arg(reason);
        // Kept until the cloud takes it (marked with the write above): retried
        // before the next download, which must not overwrite it meanwhile.
        PendingScriptUploads::record(db, script.id, reason);
        return false;
    }
    PendingScriptUploads::clear(db, script.id);
    return true;
}

bool ScriptModel::updateScriptLocalOnly(const Script &script, const QString &updatedAt)
{
    m_lastError.clear();
    if (!m_databaseManager)
        return false;
    const bool withCategoryCloudId = script.cloudCategoryId >= 1;
    const QString sql =
        QStringLiteral("UPDATE scripts SET category_id = :category_id, title = :title, plain_content = :plain_content, "
                       "json_data = :json_data, image_files = :image_files, color = :color, text_color = :text_color, "
                       "sort_order = :sort_order, item_type = :item_type, hotkey = :hotkey, "
                       "match_keywords = :match_keywords, attachment_file = :attachment_file, "
                       "updated_at = :updated_at, cloud_id = :cloud_id, team_id = :team_id ")
        + (withCategoryCloudId ? QStringLiteral(", cloud_category_id = :cloud_category_id ") : QString())
        + QStringLiteral("WHERE id = :id");
    QSqlQuery q(m_databaseManager->database());
    q.prepare(sql);
    bindRecord(q, script);
    q.bindValue(QStringLiteral(":updated_at"), updatedAt.isEmpty() ? nowText() : updatedAt);
    q.bindValue(QStringLiteral(":cloud_id"), script.cloudId);
    q.bindValue(QStringLiteral(":team_id"), teamValue(script.teamId));
    if (withCategoryCloudId)
        q.bindValue(QStringLiteral(":cloud_category_id"), script.cloudCategoryId);
    q.bindValue(QStringLiteral(":id"), script.id);
    const bool written = runOwnWrite({script.id}, {script.categoryId}, [&] {
        if (q.exec())
            return true;
        qCritical() << "ScriptModel::updateScriptLocalOnly - 本地更新失败!";
        qCritical() << "ScriptModel::updateScriptLocalOnly - SQL错误:" << q.lastError().text();
        qCritical() << "ScriptModel::updateScriptLocalOnly - SQL语句:" << sql;
        return false;
    });
    if (!written) {
        m_lastError = tr("保存话术失败");
        return false;
    }
    noteScriptsChanged({script.id});
    return true;
}

bool ScriptModel::hasEditAwaitingUpload(int scriptId) const
{
    return m_databaseManager && PendingScriptUploads::isPending(m_databaseManager->database(), scriptId);
}

bool ScriptModel::replaceScriptTextsLocalOnly(const QList<Script> &scripts, const QHash<int, Script> &expected,
                                              QList<int> *changed)
{
    m_lastError.clear();
    if (changed)
        changed->clear();
    if (!m_databaseManager)
        return false;
    if (scripts.isEmpty())
        return true;
    QList<int> ids;
    QList<int> categories;
    for (const Script &script : scripts) {
        ids.append(script.id);
        categories.append(script.categoryId);
    }
    QSqlDatabase db = m_databaseManager->database();
    QList<int> moved;
    const QString now = nowText();
    const bool written = runOwnWrite(ids, categories, [&] {
        QSqlQuery read(db);
        read.prepare(QStringLiteral("SELECT plain_content, json_data FROM scripts WHERE id = ?"));
        for (const Script &script : scripts) {
            read.addBindValue(script.id);
            if (!read.exec()) {
                qCritical() << "ScriptModel::replaceScriptTextsLocalOnly - 读取失败:" << read.lastError().text();
                return false;
            }
            const Script was = expected.value(script.id);
            const bool same = read.next() && read.value(0).toString() == was.plainContent
                              && read.value(1).toString() == was.jsonData;
            read.finish();
            if (!same || PendingScriptUploads::isPending(db, script.id))
                moved.append(script.id);
        }
        if (!moved.isEmpty())
            return false;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE scripts SET plain_content = ?, json_data = ?, updated_at = ? WHERE id = ?"));
        for (const Script &script : scripts) {
            q.addBindValue(script.plainContent);
            q.addBindValue(script.jsonData);
            q.addBindValue(now);
            q.addBindValue(script.id);
            if (!q.exec() || q.numRowsAffected() != 1) {
                qCritical() << "ScriptModel::replaceScriptTextsLocalOnly - 本地更新失败:" << q.lastError().text();
                return false;
            }
        }
        return true;
    }, OwnWriteUnit::OwnTransaction);
    if (changed)
        *changed = moved;
    if (!written) {
        m_lastError = tr("保存话术失败");
        return false;
    }
    noteScriptsChanged(ids);
    return true;
}

bool ScriptModel::updateScriptHotkey(int scriptId, const QString &hotkey)
{
    m_lastError.clear();
    Script script = getScriptById(scriptId);
    if (script.id < 1 || !m_databaseManager) {
        qWarning() << "ScriptModel::updateScriptHotkey - 话术不存在，ID:" << scriptId;
        m_lastError = tr("话术不存在或已被删除");
        return false;
    }
    if (!m_syncService) {
        qWarning() << "ScriptModel::updateScriptHotkey - SyncService未设置，无法云端更新";
        m_lastError = tr("同步服务未可用");
        return false;
    }
    script.hotkey = hotkey;
    const int userId = currentUserId();
    if (!m_syncService->saveScriptToCloud(script)) {
        qWarning() << "ScriptModel::updateScriptHotkey - 云端更新失败";
        QString reason;
        if (ScriptSyncHandler *handler = m_syncService->scriptSyncHandler())
            reason = handler->lastError();
        m_lastError = reason.isEmpty() ? tr("云端更新失败") : reason;
        return false;
    }
    if (!isCurrentUser(userId)) {
        // Row ids are per account: the same id names another account's
        // script now, so the local write is dropped.
        qWarning() << "ScriptModel::updateScriptHotkey - 等待云端期间用户已切换，跳过本地更新";
        m_lastError = tr("用户已切换，操作已取消");
        return false;
    }
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral("UPDATE scripts SET hotkey = :hotkey, updated_at = CURRENT_TIMESTAMP WHERE id = :id"));
    q.bindValue(QStringLiteral(":hotkey"), text(hotkey));
    q.bindValue(QStringLiteral(":id"), scriptId);
    if (!runOwnWrite({scriptId}, {}, [&q] { return q.exec(); })) {
        qCritical() << "ScriptModel::updateScriptHotkey - 本地更新失败:" << q.lastError().text();
        qCritical() << "ScriptModel::updateScriptHotkey - 警告: 云端已更新成功，但本地同步失败，可能导致数据不一致";
        m_lastError = tr("云端已更新，但本地保存失败");
        return false;
    }
    noteScriptsChanged({scriptId});
    return true;
}

// ---- Deletes ----

bool ScriptModel::deleteScript(int scriptId)
{
    const Script script = getScriptById(scriptId);
    if (script.id < 1)
        return false;
    if (!m_syncService) {
        qWarning() << "ScriptModel::deleteScript - SyncService未设置，无法执行云端删除";
        emit scriptDeleteFailed(QStringLiteral("同步服务未可用"));
        return false;
    }
    if (script.cloudId < 1) {
        qWarning().noquote() << "ScriptModel::deleteScript - 检测到无 cloud_id 的本地话术（脏数据兜底）"
                             << "localId=" << scriptId << "title=" << script.title;
        if (deleteScriptLocal(scriptId)) {
            emit scriptDeleted(scriptId, script.categoryId);
            return true;
        }
        emit scriptDeleteFailed(tr("删除失败"));
        return false;
    }
    m_pendingDeletes.insert(script.cloudId, PendingDelete{scriptId, script.categoryId, currentUserId()});
    m_syncService->deleteScriptFromCloud(scriptId, script.cloudId);
    return true;
}

void ScriptModel::onCloudDeleteSuccess(int cloudId)
{
    const auto pending = m_pendingDeletes.constFind(cloudId);
    if (pending != m_pendingDeletes.constEnd()) {
        const bool sameUser = isCurrentUser(pending->userId);
        m_pendingDeletes.erase(pending);
        if (!sameUser) {
            qWarning() << "ScriptModel::onCloudDeleteSuccess - 删除发起后用户已切换，忽略回调 cloud_id=" << cloudId;
            return;
        }
    }
    const int localId = getLocalIdByCloudId(cloudId);
    if (localId < 1)
        return;
    const int categoryId = getScriptById(localId).categoryId;
    retryLocalDelete(localId, cloudId, categoryId, currentUserId(), 1);
}

void ScriptModel::retryLocalDelete(int localId, int cloudId, int categoryId, int userId, int attempt)
{
    if (!isCurrentUser(userId))
        return;
    if (deleteScriptLocal(localId)) {
        emit scriptDeleted(localId, categoryId);
        return;
    }
    // The database may be busy for a moment: try again later on the event
    // loop (50 ms, then 100 ms) instead of blocking the interface.
    if (attempt < 3) {
        const int delay = attempt == 1 ? 50 : 100;
        QTimer::singleShot(delay, this, [this, localId, cloudId, categoryId, userId, attempt]() {
            retryLocalDelete(localId, cloudId, categoryId, userId, attempt + 1);
        });
        return;
    }
    qCritical().noquote() << "ScriptModel::onCloudDeleteSuccess - 云端已删但本地清理失败"
                          << "localId=" << localId << "cloud_id=" << cloudId << "（可能是 SQLITE_BUSY 持续锁定）";
    // The script is gone from the cloud: hide the row from the search now and
    // delete it again at the next rebuild of the search cache.
    if (m_tombstoneUserId != userId) {
        m_deleteTombstones.clear();
        m_tombstoneUserId = userId;
    }
    m_deleteTombstones.insert(localId);
    clearScriptCache();
    emit scriptDeleted(localId, categoryId);
}

void ScriptModel::purgeDeleteTombstones()
{
    if (m_deleteTombstones.isEmpty())
        return;
    if (!isCurrentUser(m_tombstoneUserId)) {
        m_deleteTombstones.clear();
        return;
    }
    const QList<int> ids(m_deleteTombstones.begin(), m_deleteTombstones.end());
    for (int id : ids) {
        if (getScriptById(id).id < 1)
            m_deleteTombstones.remove(id);
        else
            deleteScriptLocal(id);
    }
}

void ScriptModel::onCloudDeleteFailed(int cloudId, const QString &error)
{
    const auto pending = m_pendingDeletes.constFind(cloudId);
    if (pending != m_pendingDeletes.constEnd()) {
        const bool sameUser = isCurrentUser(pending->userId);
        m_pendingDeletes.erase(pending);
        if (!sameUser) {
            qWarning() << "ScriptModel::onCloudDeleteFailed - 删除发起后用户已切换，忽略回调 cloud_id=" << cloudId;
            return;
        }
    }
    const int localId = cloudId >= 1 ? getLocalIdByCloudId(cloudId) : 0;
    qCritical().noquote() << "ScriptModel::onCloudDeleteFailed - 收到云端删除失败通知" << "cloud_id=" << cloudId
                          << "localId=" << localId << "error=" << error;
    if (localId > 0)
        emit scriptDeleteFailed(error);
    else
        qWarning() << "ScriptModel::onCloudDeleteFailed - 本地无对应记录，无需回滚 UI 状态";
}

bool ScriptModel::deleteScriptsByCategoryLocalOnly(int categoryId)
{
    if (!m_databaseManager)
        return false;
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral("DELETE FROM scripts WHERE category_id = :category_id"));
    q.bindValue(QStringLiteral(":category_id"), categoryId);
    if (!q.exec()) {
        qWarning() << "ScriptModel::deleteScriptsByCategoryLocalOnly - 删除失败:" << q.lastError().text();
        return false;
    }
    noteCategoriesChanged({categoryId});
    return true;
}

bool ScriptModel::syncScriptToCloud(const Script &script)
{
    if (!m_syncService) {
        qWarning() << "ScriptModel::syncScriptToCloud - SyncService未设置";
        return false;
    }
    return m_syncService->syncScriptToCloud(script);
}

bool ScriptModel::isSortOrderOccupied(int categoryId, int sortOrder)
{
    if (!m_databaseManager)
        return false;
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM scripts WHERE category_id = :category_id AND sort_order = :sort_order"));
    q.bindValue(QStringLiteral(":category_id"), categoryId);
    q.bindValue(QStringLiteral(":sort_order"), sortOrder);
    return q.exec() && q.next() && q.value(0).toInt() >= 1;
}

int ScriptModel::getTotalScriptCount()
{
    if (!m_databaseManager)
        return 0;
    QSqlQuery q(m_databaseManager->database());
    if (q.exec(QStringLiteral("SELECT COUNT(*) as count FROM scripts")) && q.next())
        return q.value(QStringLiteral("count")).toInt();
    return 0;
}
