#include "cloud/sync/IncrementalProcessor.h"

#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/CloudLibraryRows.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingPhraseUploads.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QStringList>

#include <exception>

using namespace CloudRecords;

QSqlQuery &IncrementalProcessor::stmt(const QString &sql)
{
    return m_statements->get(sql);
}

bool IncrementalProcessor::execOrSkip(QSqlQuery &query, const char *failedLine)
{
    const bool ok = query.exec();
    if (!ok) {
        qWarning() << failedLine << query.lastError().text();
        skipRow();
    }
    query.finish();
    return ok;
}

IncrementalProcessor::IncrementalProcessor(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
{
}

// The change set's scripts, one at a time: from the reply text where the
// reply left them unparsed, else from the parsed array.
class IncrementalProcessor::ChangedScripts
{
public:
    ChangedScripts(const QJsonArray &parsed, QByteArrayView text, JsonListReader::Span span)
        : m_parsed(parsed)
        , m_text(text)
        , m_span(span)
    {
    }
    bool isEmpty() const { return m_span.isValid() ? m_span.count == 0 : m_parsed.isEmpty(); }
    // Calls f with every script in list order; an element that is not an
    // object comes as an empty object, as objectAt() gives it.
    template<typename F>
    void forEach(F f) const
    {
        if (!m_span.isValid()) {
            for (int i = 0; i < m_parsed.size(); ++i)
                f(objectAt(m_parsed, i));
            return;
        }
        JsonListReader reader(m_text, m_span);
        JsonListReader::Value element;
        while (reader.next(&element)) {
            // A text the reader checked reads to the same values as the
            // parsed array would hold.
            f(element.type == JsonListReader::Value::Object
                  ? QJsonDocument::fromJson(element.text.toByteArray()).object()
                  : QJsonObject());
        }
    }

private:
    QJsonArray m_parsed;
    QByteArrayView m_text;
    JsonListReader::Span m_span;
};

bool IncrementalProcessor::processIncrementalData(const QJsonObject &data)
{
    return processIncrementalData(data, QByteArrayView(), JsonListReader::Span());
}

bool IncrementalProcessor::processIncrementalData(const QJsonObject &data, QByteArrayView scriptText,
                                                  JsonListReader::Span scriptSpan)
{
    m_skippedRows = 0;
    if (!m_databaseManager) {
        qWarning() << "IncrementalProcessor::processIncrementalData - 数据库管理器未设置";
        return false;
    }
    const QJsonArray deletions = data.value(QStringLiteral("deletions")).toArray();
    const QJsonArray groups = data.value(QStringLiteral("category_groups")).toArray();
    const QJsonArray categories = data.value(QStringLiteral("categories")).toArray();
    const ChangedScripts scripts(data.value(QStringLiteral("scripts")).toArray(), scriptText, scriptSpan);
    const QJsonArray phrases = data.value(QStringLiteral("frequent_phrases")).toArray();
    if (deletions.isEmpty() && groups.isEmpty() && categories.isEmpty() && scripts.isEmpty() && phrases.isEmpty())
        return true;

    const ScopedStatementCache statements(m_statements, m_databaseManager->database());

    try {
        if (!deletions.isEmpty()) {
            emit processingProgress(tr("正在处理删除操作..."));
            processDeletions(deletions);
        }
        if (!groups.isEmpty()) {
            emit processingProgress(tr("正在同步一级分组..."));
            processCategoryGroups(groups);
            emit categoriesChanged();
        }
        if (!categories.isEmpty()) {
            emit processingProgress(tr("正在同步分类..."));
            processCategories(categories);
            emit categoriesChanged();
        }
        if (!scripts.isEmpty()) {
            emit processingProgress(tr("正在同步话术..."));
            processScripts(scripts);
            if (m_imageDownloadService)
                emit processingProgress(tr("正在下载话术图片..."));
            else
                qWarning() << "IncrementalProcessor::processIncrementalData - 图片下载服务未设置，跳过图片下载";
            emit scriptsChanged();
        }
        if (!phrases.isEmpty()) {
            emit processingProgress(tr("正在同步常用短语..."));
            processFrequentPhrases(phrases);
            emit frequentPhrasesChanged();
        }
    } catch (const std::exception &e) {
        qWarning() << "IncrementalProcessor::processIncrementalData - ❌ 处理增量数据异常:" << e.what();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Deletions

void IncrementalProcessor::processDeletions(const QJsonArray &deletions)
{
    for (int i = 0; i < deletions.size(); ++i) {
        const QJsonObject record = objectAt(deletions, i);
        const QString type = record.value(QStringLiteral("record_type")).toString();
        const int cloudId = toInt(record.value(QStringLiteral("record_id")));
        // Rows without a cloud id carry 0 locally: a record id below 1 would
        // match every one of them.
        if (cloudId < 1) {
            qWarning() << "IncrementalProcessor::processDeletions - 忽略无效的删除记录 type =" << type << "record_id =" << cloudId;
            continue;
        }
        if (type == QLatin1String("category"))
            deleteCategoryByCloudId(cloudId);
        else if (type == QLatin1String("script"))
            deleteScriptByCloudId(cloudId);
        else if (type == QLatin1String("category_group"))
            deleteCategoryGroupByCloudId(cloudId);
        else if (type == QLatin1String("frequent_phrase"))
            deleteFrequentPhraseByCloudId(cloudId);
        else
            qWarning() << "IncrementalProcessor::processDeletions - 未知的删除记录类型:" << type;
    }
}

void IncrementalProcessor::deleteCategoryByCloudId(int cloudId)
{
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    const int localId = selectId(find);
    if (localId < 0)
        return;
    QSqlQuery &scripts = stmt(QStringLiteral("DELETE FROM scripts WHERE category_id = ?"));
    scripts.bindValue(0, localId);
    execOrSkip(scripts, "IncrementalProcessor::deleteCategoryByCloudId - 删除分类下的话术失败:");
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM categories WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    if (!execOrSkip(del, "IncrementalProcessor::deleteCategoryByCloudId - ❌ 分类删除失败:"))
        return;
    emit categoriesChanged();
    emit scriptsChanged();
}

void IncrementalProcessor::deleteScriptByCloudId(int cloudId)
{
    // The delete itself tells whether the row was there: no look-up first.
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM scripts WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    const bool ok = del.exec();
    const int removed = ok ? del.numRowsAffected() : 0;
    if (!ok) {
        qWarning() << "IncrementalProcessor::deleteScriptByCloudId - ❌ 话术删除失败:" << del.lastError().text();
        skipRow();
    }
    del.finish();
    if (removed > 0)
        emit scriptsChanged();
}

void IncrementalProcessor::deleteCategoryGroupByCloudId(int cloudId)
{
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    const int localId = selectId(find);
    if (localId >= 1) {
        QSqlQuery &scripts = stmt(QStringLiteral("DELETE FROM scripts WHERE category_id IN "
                                                       "(SELECT id FROM categories WHERE group_id = ?)"));
        scripts.bindValue(0, localId);
        execOrSkip(scripts, "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组下话术删除失败:");
        QSqlQuery &cats = stmt(QStringLiteral("DELETE FROM categories WHERE group_id = ?"));
        cats.bindValue(0, localId);
        execOrSkip(cats, "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组下分类删除失败:");
        QSqlQuery &del = stmt(QStringLiteral("DELETE FROM category_groups WHERE id = ?"));
        del.bindValue(0, localId);
        if (!execOrSkip(del, "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组删除失败:"))
            return;
    } else {
        QSqlQuery &del = stmt(QStringLiteral("DELETE FROM category_groups WHERE cloud_id = ?"));
        del.bindValue(0, cloudId);
        if (!execOrSkip(del, "IncrementalProcessor::deleteCategoryGroupByCloudId - 按 cloud_id 删除一级分组失败:"))
            return;
    }
    emit categoriesChanged();
    emit scriptsChanged();
}

void IncrementalProcessor::deleteFrequentPhraseByCloudId(int cloudId)
{
    // A phrase changed here that the cloud has not taken yet stays, as a
    // phrase the next upload creates again.
    QSqlQuery &detach = stmt(QStringLiteral("UPDATE frequent_phrases SET cloud_id = 0 WHERE cloud_id = ? AND id IN "
                                            "(SELECT phrase_id FROM pending_phrase_uploads)"));
    detach.bindValue(0, cloudId);
    execOrSkip(detach, "IncrementalProcessor::deleteFrequentPhraseByCloudId - 常用短语保留失败:");
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM frequent_phrases WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    if (!execOrSkip(del, "IncrementalProcessor::deleteFrequentPhraseByCloudId - ❌ 常用短语删除失败:"))
        return;
    emit frequentPhrasesChanged();
}

// ---------------------------------------------------------------------------
// Category groups and categories

void IncrementalProcessor::processCategoryGroups(const QJsonArray &groups)
{
    const GroupWriteLines lines{"IncrementalProcessor::processCategoryGroups - 更新一级分组失败:",
                                "IncrementalProcessor::processCategoryGroups - 复用默认一级分组失败:",
                                "IncrementalProcessor::processCategoryGroups - 插入一级分组失败:"};
    for (int i = 0; i < groups.size(); ++i) {
        if (!writeCategoryGroup(*m_statements, objectAt(groups, i), lines))
            skipRow();
    }
}

int IncrementalProcessor::ensureDefaultGroupId()
{
    return ensureDefaultGroup(*m_statements, "IncrementalProcessor::ensureDefaultGroupId - 创建默认一级分组失败:");
}

QVariant IncrementalProcessor::resolveCategoryGroupId(const QJsonObject &category, int categoryCloudId,
                                                      const QString &categoryName)
{
    return categoryGroupFor(*m_statements, category, categoryCloudId, categoryName,
                            "IncrementalProcessor::resolveCategoryGroupId - 二级分类找不到一级分组映射，回退默认分组",
                            "IncrementalProcessor::ensureDefaultGroupId - 创建默认一级分组失败:");
}

void IncrementalProcessor::processCategories(const QJsonArray &categories)
{
    for (int i = 0; i < categories.size(); ++i) {
        const QJsonObject c = objectAt(categories, i);
        QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
        find.bindValue(0, toInt(c.value(QStringLiteral("id"))));
        const int localId = selectId(find);
        if (localId >= 0)
            updateCategory(c, localId);
        else
            insertCategory(c);
    }
}

void IncrementalProcessor::insertCategory(const QJsonObject &c)
{
    const int cloudId = toInt(c.value(QStringLiteral("id")));
    const QVariant name = toText(c.value(QStringLiteral("name")));
    const QVariant group = resolveCategoryGroupId(c, cloudId, name.toString());
    QString sqlError;
    if (!insertCategoryRow(*m_statements, c, name, group, &sqlError)) {
        qWarning() << "IncrementalProcessor::insertCategory - ❌ 创建分类失败:" << sqlError;
        qWarning() << "IncrementalProcessor::insertCategory - 失败的分类 - 云端ID:" << cloudId << "名称:" << name.toString();
        skipRow();
    }
}

void IncrementalProcessor::updateCategory(const QJsonObject &c, int localId)
{
    const int cloudId = toInt(c.value(QStringLiteral("id")));
    const QVariant name = toText(c.value(QStringLiteral("name")));

    QVariant group;
    if (c.contains(QStringLiteral("group_id"))) {
        group = resolveCategoryGroupId(c, cloudId, name.toString());
    } else {
        QSqlQuery &current = stmt(QStringLiteral("SELECT group_id FROM categories WHERE id = ?"));
        current.bindValue(0, localId);
        const int currentGroup = selectId(current);
        if (currentGroup >= 1) {
            group = currentGroup;
        } else {
            const int fallback = ensureDefaultGroupId();
            group = fallback >= 1 ? QVariant(fallback) : nullInt();
        }
    }

    // The cloud sends a personal category's "team_id" as null: a category that
    // went back to personal scope must leave its team here too. Only a reply
    // without the key keeps the local team.
    QVariant team;
    const QJsonValue teamValue = c.value(QStringLiteral("team_id"));
    if (teamValue.isNull()) {
        team = nullInt();
    } else if (!teamValue.isUndefined()) {
        team = toInt(teamValue);
    } else {
        QSqlQuery &current = stmt(QStringLiteral("SELECT team_id FROM categories WHERE id = ?"));
        current.bindValue(0, localId);
        team = nullInt();
        if (current.exec() && current.next())
            team = current.value(0);
        current.finish();
    }

    QSqlQuery &up = stmt(QStringLiteral("UPDATE categories SET name=?, color=?, group_id=?, sort_order=?, "
                                              "updated_at=?, team_id=? WHERE id=?"));
    bindAll(up, {name, toText(c.value(QStringLiteral("color"))), group,
                 toInt(c.value(QStringLiteral("sort_order"))), toText(c.value(QStringLiteral("updated_at"))), team,
                 localId});
    if (!up.exec()) {
        qWarning() << "IncrementalProcessor::updateCategory - ❌ 更新分类失败:" << up.lastError().text();
        qWarning() << "IncrementalProcessor::updateCategory - 失败的分类 - 云端ID:" << cloudId << "本地ID:" << localId << "名称:" << name.toString();
        skipRow();
    }
    up.finish();
}

// ---------------------------------------------------------------------------
// Scripts

void IncrementalProcessor::processScripts(const ChangedScripts &scripts)
{
    // The local rows of the change set's scripts and the local category of
    // every cloud category are read in a few statements up front instead of
    // one look-up per script. When a cloud id is stored twice, the first row
    // (smallest id) is the one a look-up by cloud id would find.
    QHash<int, int> categoryByCloudId;
    {
        QSqlQuery q(m_databaseManager->database());
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT id, cloud_id FROM categories WHERE cloud_id IS NOT NULL ORDER BY id ASC"))) {
            while (q.next()) {
                const int cloudId = q.value(1).toInt();
                if (!categoryByCloudId.contains(cloudId))
                    categoryByCloudId.insert(cloudId, q.value(0).toInt());
            }
        }
    }
    QHash<int, LocalScript> rows;
    {
        QSet<int> wanted;
        scripts.forEach([&wanted](const QJsonObject &s) { wanted.insert(toInt(s.value(QStringLiteral("id")))); });
        const QList<int> ids(wanted.begin(), wanted.end());
        constexpr qsizetype chunk = 500;
        for (qsizetype from = 0; from < ids.size(); from += chunk) {
            QStringList parts;
            for (qsizetype i = from; i < qMin(ids.size(), from + chunk); ++i)
                parts << QString::number(ids.at(i));
            QSqlQuery q(m_databaseManager->database());
            q.setForwardOnly(true);
            // Numbers only: the ids are written into the statement.
            // No ORDER BY: it would make SQLite walk the table in id order
            // instead of using the cloud_id index.
            if (!q.exec(QStringLiteral("SELECT id, cloud_id, text_color FROM scripts WHERE cloud_id IN (%1)")
                            .arg(parts.join(QLatin1Char(','))))) {
                qWarning() << "IncrementalProcessor::processScripts - 读取本地话术失败:" << q.lastError().text();
                continue;
            }
            while (q.next()) {
                const int cloudId = q.value(1).toInt();
                const int id = q.value(0).toInt();
                const auto it = rows.constFind(cloudId);
                if (it == rows.constEnd() || id < it->id)
                    rows.insert(cloudId, LocalScript{id, q.value(2)});
            }
        }
    }
    auto localCategory = [&categoryByCloudId](int cloudCategoryId) {
        return categoryByCloudId.value(cloudCategoryId, -1);
    };
    scripts.forEach([&](const QJsonObject &s) {
        const int cloudId = toInt(s.value(QStringLiteral("id")));
        const auto found = rows.constFind(cloudId);
        if (found != rows.constEnd()) {
            const QVariant textColor = updateScript(s, *found, localCategory);
            if (textColor.isValid())
                rows[cloudId].textColor = textColor;
        } else {
            const LocalScript inserted = insertScript(s, localCategory);
            if (inserted.id >= 0)
                rows.insert(cloudId, inserted);
        }
    });
}

IncrementalProcessor::LocalScript
IncrementalProcessor::insertScript(const QJsonObject &s, const std::function<int(int)> &localCategory)
{
    const int cloudCategoryId = toInt(s.value(QStringLiteral("category_id")));
    const int categoryId = localCategory(cloudCategoryId);
    if (categoryId < 0) {
        qWarning() << "IncrementalProcessor::insertScript - 找不到云端分类ID对应的本地分类:" << cloudCategoryId;
        skipRow();
        return {};
    }
    const ScriptValues v = scriptValues(s);
    const QVariant textColor = s.contains(QStringLiteral("text_color")) ? toText(s.value(QStringLiteral("text_color")))
                                                                         : nullText();
    QSqlQuery &ins = stmt(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, "
                                               "image_files, color, text_color, sort_order, item_type, hotkey, "
                                               "match_keywords, attachment_file, created_at, updated_at, cloud_id, "
                                               "team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    bindAll(ins, {categoryId, v.title, v.plainContent, v.jsonData, v.imageFiles, v.color, textColor, v.sortOrder,
                  v.itemType, v.hotkey, v.matchKeywords, v.attachmentFile, v.createdAt, v.updatedAt, v.cloudId,
                  v.teamId});
    LocalScript row;
    if (!ins.exec()) {
        qWarning() << "IncrementalProcessor::insertScript - ❌ 创建话术失败:" << ins.lastError().text();
        qWarning() << "IncrementalProcessor::insertScript - 失败的话术 - 云端ID:" << v.cloudId << "标题:" << v.title.toString();
        skipRow();
    } else {
        row.id = ins.lastInsertId().toInt();
        row.textColor = textColor;
    }
    ins.finish();
    return row;
}

QVariant IncrementalProcessor::updateScript(const QJsonObject &s, const LocalScript &local,
                                            const std::function<int(int)> &localCategory)
{
    const int cloudCategoryId = toInt(s.value(QStringLiteral("category_id")));
    const int categoryId = localCategory(cloudCategoryId);
    if (categoryId < 0) {
        qWarning() << "IncrementalProcessor::updateScript - 找不到云端分类ID对应的本地分类:" << cloudCategoryId;
        skipRow();
        return QVariant();
    }
    const ScriptValues v = scriptValues(s);
    // Without "text_color" in the change the row keeps the colour it has.
    const QVariant textColor = s.contains(QStringLiteral("text_color")) ? toText(s.value(QStringLiteral("text_color")))
                                                                         : local.textColor;
    const int localId = local.id;
    QSqlQuery &up = stmt(QStringLiteral("UPDATE scripts SET category_id=?, title=?, plain_content=?, "
                                              "json_data=?, image_files=?, color=?, text_color=?, sort_order=?, "
                                              "item_type=?, hotkey=?, match_keywords=?, attachment_file=?, "
                                              "updated_at=?, team_id=? WHERE id=?"));
    bindAll(up, {categoryId, v.title, v.plainContent, v.jsonData, v.imageFiles, v.color, textColor, v.sortOrder,
                 v.itemType, v.hotkey, v.matchKeywords, v.attachmentFile, v.updatedAt, v.teamId, localId});
    QVariant written;
    if (!up.exec()) {
        qWarning() << "IncrementalProcessor::updateScript - ❌ 更新话术失败:" << up.lastError().text();
        qWarning() << "IncrementalProcessor::updateScript - 失败的话术 - 云端ID:" << v.cloudId << "本地ID:" << localId << "标题:" << v.title.toString();
        skipRow();
    } else {
        written = textColor.isNull() ? nullText() : textColor;
    }
    up.finish();
    return written;
}

// ---------------------------------------------------------------------------
// Frequent phrases

void IncrementalProcessor::processFrequentPhrases(const QJsonArray &phrases)
{
    for (int i = 0; i < phrases.size(); ++i) {
        const QJsonObject p = objectAt(phrases, i);
        const int cloudId = toInt(p.value(QStringLiteral("id")));
        const QJsonValue contentValue = p.value(QStringLiteral("content"));
        const QVariant content = contentValue.isString() ? QVariant(contentValue.toString().trimmed()) : nullText();
        const int sortOrder = toInt(p.value(QStringLiteral("sort_order")));
        const QVariant createdAt = toText(p.value(QStringLiteral("created_at")));
        const QVariant updatedAt = toText(p.value(QStringLiteral("updated_at")));

        // Deleted here; the cloud has not heard of it yet.
        QSqlQuery &deletedHere =
            stmt(QStringLiteral("SELECT phrase_id FROM pending_phrase_uploads WHERE deleted_cloud_id = ?"));
        deletedHere.bindValue(0, cloudId);
        if (cloudId > 0 && selectId(deletedHere) >= 0)
            continue;

        // Phrase texts are unique. A local phrase of the same text that never
        // reached the cloud is this phrase, as in the full download's merge:
        // it gives way to the cloud's row, or takes the cloud's id. Otherwise
        // the row could never be written and every later sync would fail on it.
        QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM frequent_phrases WHERE cloud_id = ?"));
        find.bindValue(0, cloudId);
        const bool known = selectId(find) >= 0;
        // Texts are unique: a phrase unknown here with the text of a create
        // deleted before the cloud answered it is that phrase.
        QSqlQuery &unconfirmed = stmt(QStringLiteral("SELECT phrase_id FROM pending_phrase_uploads WHERE "
                                                     "deleted_cloud_id = ? AND content = ?"));
        bindAll(unconfirmed, {PendingPhraseUploads::kUnconfirmedCreate, content});
        if (!known && selectId(unconfirmed) >= 0)
            continue;
        if (known) {
            QSqlQuery &dropLocalCopy = stmt(QStringLiteral("DELETE FROM frequent_phrases WHERE content = ? AND "
                                                           "(cloud_id IS NULL OR cloud_id <= 0)"));
            bindAll(dropLocalCopy, {content});
            execOrSkip(dropLocalCopy, "IncrementalProcessor::processFrequentPhrases - 更新常用短语失败:");
            // A local change the cloud has not taken yet wins until it has.
            // While an order made here waits for the cloud, the local order stays.
            QSqlQuery &up = stmt(QStringLiteral("UPDATE frequent_phrases SET content = ?, sort_order = CASE WHEN "
                                                "EXISTS (SELECT 1 FROM pending_phrase_uploads WHERE phrase_id = 0) "
                                                "THEN sort_order ELSE ? END, created_at = ?, updated_at = ? "
                                                "WHERE cloud_id = ? AND id NOT IN "
                                                "(SELECT phrase_id FROM pending_phrase_uploads)"));
            bindAll(up, {content, sortOrder, createdAt, updatedAt, cloudId});
            execOrSkip(up, "IncrementalProcessor::processFrequentPhrases - 更新常用短语失败:");
            continue;
        }
        QSqlQuery &findLocal = stmt(QStringLiteral("SELECT id FROM frequent_phrases WHERE content = ? AND "
                                                   "(cloud_id IS NULL OR cloud_id <= 0)"));
        findLocal.bindValue(0, content);
        const int localId = selectId(findLocal);
        if (localId >= 0) {
            QSqlQuery &adopt = stmt(QStringLiteral("UPDATE frequent_phrases SET cloud_id = ?, sort_order = ?, "
                                                   "created_at = ?, updated_at = ? WHERE id = ?"));
            bindAll(adopt, {cloudId, sortOrder, createdAt, updatedAt, localId});
            execOrSkip(adopt, "IncrementalProcessor::processFrequentPhrases - 更新常用短语失败:");
            continue;
        }
        QSqlQuery &ins = stmt(QStringLiteral("INSERT INTO frequent_phrases (cloud_id, content, sort_order, "
                                                   "created_at, updated_at) VALUES (?, ?, ?, ?, ?)"));
        bindAll(ins, {cloudId, content, sortOrder, createdAt, updatedAt});
        execOrSkip(ins, "IncrementalProcessor::processFrequentPhrases - 创建常用短语失败:");
    }
}
